// SPDX-License-Identifier: GPL-3.0-or-later
// The type of an output file: chosen by --format, else by the output name's extension,
// else the input's own type; the libsndfile format for it, the rate its encoder takes and
// the bitrate of the lossy ones (MP3, Ogg Opus, Ogg Vorbis).
#pragma once

#include <sndfile.h>

#include <string>

namespace Ombrel {

/** Whether name is a type --format takes: wav, aiff, flac, mp3, opus, ogg. */
bool knownFormatName (const std::string& name);

/** The lower-case extension of a path's file name, without the dot; empty when none. */
std::string extensionOf (const std::string& path);

/** Whether a path's extension names an output type (wav, aif, aiff, flac, mp3, opus, ogg). */
bool hasOutputExtension (const std::string& path);

/** The extension written for a --format name (aiff: "aif" stays as given by the input). */
const char* extensionForFormat (const std::string& name);

/** The libsndfile format of an output: the type of formatName when given, else of the
    path's extension, else of fallbackFormat (the input's), with bits (0: 32-bit float;
    lossy types take none). 0 with a one-line reason when the type cannot hold it. */
int outputFormat (const std::string& outputPath, const std::string& formatName, int fallbackFormat, int bits,
                  int channels, int sampleRate, std::string& error);

/** Whether a libsndfile format is lossy (MP3, Opus, Vorbis). */
bool isLossy (int format);

/** The rate an output of format is written at for audio at rate: Opus takes 8, 12, 16,
    24 or 48 kHz and MP3 the MPEG rates up to 48 kHz; others, 48 kHz (44.1 kHz for MP3
    from its multiples). Lossless types keep any rate. */
int encodedRate (int format, int rate);

/** The bitrate in kbit/s of a lossy format when none is asked: 128 for MP3, 96 for Opus,
    and 128 for Vorbis (quality-based, roughly that); 0 for lossless ones. */
int defaultBitrate (int format);

/** Sets the encoder of an open lossy output to kbps (constant bitrate where the codec
    has it). False when libsndfile refuses. */
bool setBitrate (SNDFILE* file, int format, int kbps);

} // namespace Ombrel
