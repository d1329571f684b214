// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace Ombrel {

namespace {

constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

/** The format of a type name or extension; 0 for none. Lossless ones give the container
    alone (their sample format comes from --bits). */
int formatOfName (const std::string& name)
{
	if (name == "wav")
		return SF_FORMAT_WAV;
	if (name == "aif" || name == "aiff")
		return SF_FORMAT_AIFF;
	if (name == "flac")
		return SF_FORMAT_FLAC;
	if (name == "mp3")
		return kMp3;
	if (name == "opus")
		return kOpus;
	if (name == "ogg")
		return kVorbis;
	return 0;
}

const char* typeName (int format)
{
	switch (format & SF_FORMAT_TYPEMASK)
	{
	case SF_FORMAT_WAV: return "WAV";
	case SF_FORMAT_AIFF: return "AIFF";
	case SF_FORMAT_FLAC: return "FLAC";
	case SF_FORMAT_MPEG: return "MP3";
	case SF_FORMAT_OGG: return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
	default: return "these";
	}
}

} // namespace

bool knownFormatName (const std::string& name)
{
	return name != "aif" && formatOfName (name) != 0;
}

std::string extensionOf (const std::string& path)
{
	const size_t slash = path.rfind ('/');
	const size_t dot = path.rfind ('.');
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
		return {};
	std::string ext = path.substr (dot + 1);
	for (char& c : ext)
		c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
	return ext;
}

bool hasOutputExtension (const std::string& path)
{
	return formatOfName (extensionOf (path)) != 0;
}

const char* extensionForFormat (const std::string& name)
{
	return name == "aiff" ? "aif" : name.c_str ();
}

bool isLossy (int format)
{
	const int type = format & SF_FORMAT_TYPEMASK;
	return type == SF_FORMAT_MPEG || type == SF_FORMAT_OGG;
}

int outputFormat (const std::string& outputPath, const std::string& formatName, int fallbackFormat, int bits,
                  int channels, int sampleRate, std::string& error)
{
	int format = formatOfName (formatName.empty () ? extensionOf (outputPath) : formatName);
	if (format == 0)
		format = fallbackFormat & SF_FORMAT_TYPEMASK;
	// An input of a type we do not write (or a lossy one) keeps it only where it is lossy.
	if (format == SF_FORMAT_MPEG || format == SF_FORMAT_OGG)
		format = fallbackFormat & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
	if (isLossy (format))
	{
		if (bits != 0)
		{
			error = "'" + outputPath + "': " + typeName (format) + " files hold no " + std::to_string (bits) +
			        "-bit samples; leave out --bits";
			return 0;
		}
	}
	else
		format |= bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
	SF_INFO info {};
	info.format = format;
	info.channels = channels;
	info.samplerate = encodedRate (format, sampleRate);
	if (!sf_format_check (&info))
	{
		if (isLossy (format))
			error = "'" + outputPath + "': this libsndfile cannot write " + typeName (format) + " files";
		else
			error = "'" + outputPath + "': " + typeName (format) + " files cannot hold " +
			        (bits ? std::to_string (bits) + "-bit" : std::string ("32-bit float")) + " samples" +
			        (bits ? "" : "; give --bits 16 or --bits 24");
		return 0;
	}
	return format;
}

int encodedRate (int format, int rate)
{
	if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
	{
		for (int r : {8000, 12000, 16000, 24000, 48000})
			if (r == rate)
				return rate;
		return 48000;
	}
	if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
	{
		for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
			if (r == rate)
				return rate;
		return rate % 11025 == 0 ? 44100 : 48000;
	}
	return rate;
}

int defaultBitrate (int format)
{
	if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
		return 128;
	if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
		return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? 96 : 128;
	return 0;
}

bool setBitrate (SNDFILE* file, int format, int kbps)
{
	SF_INFO info {};
	sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));
	double level = 0.0;
	if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
	{
		// libsndfile maps the level linearly onto the MPEG version's range of bitrates
		// (whole kbit/s, cut down, then LAME takes the nearest it has): MPEG-1 (32 kHz and
		// up) 320 to 32, MPEG-2 160 to 8, MPEG-2.5 32 to 8.
		const int top = info.samplerate >= 32000 ? 320 : info.samplerate >= 16000 ? 160 : 32;
		const int bottom = info.samplerate >= 32000 ? 32 : 8;
		const double k = std::fmin (top, std::fmax (bottom, kbps));
		level = (top - k - 0.5) / (top - bottom);
	}
	else if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
	{
		// Opus: 256 to 6 kbit/s per channel.
		const double perChannel = std::fmin (256.0, std::fmax (6.0, static_cast<double> (kbps) / std::max (1, info.channels)));
		level = (256.0 - perChannel) / 250.0;
	}
	else
		return true; // Vorbis: libsndfile's own quality
	level = std::fmin (1.0, std::fmax (0.0, level));
	// The mode's answer is no success flag in libsndfile 1.2; the level's is.
	int mode = SF_BITRATE_MODE_CONSTANT;
	sf_command (file, SFC_SET_BITRATE_MODE, &mode, sizeof (mode));
	return sf_command (file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level)) == SF_TRUE;
}

} // namespace Ombrel
