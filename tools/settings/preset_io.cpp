// SPDX-License-Identifier: GPL-3.0-or-later
#include "preset_io.h"

#include "output_file.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstpresetfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Ombrel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Far above any real preset; keeps a wrong file from filling the memory.
constexpr long kMaxPresetBytes = 64L << 20;

// Reads in blocks and stops soon after the limit, so at most one buffer more than kMaxPresetBytes
// is ever held. The size is tested again after closing to tell a cut read from a complete one.
bool readWholeFile (const std::string& path, std::vector<char>& bytes, std::string& error)
{
	FILE* file = std::fopen (path.c_str (), "rb");
	if (!file)
	{
		error = "cannot read the preset '" + path + "': " + std::strerror (errno);
		return false;
	}
	bytes.clear ();
	char buffer[65536];
	size_t n = 0;
	while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
	{
		bytes.insert (bytes.end (), buffer, buffer + n);
		if (static_cast<long> (bytes.size ()) > kMaxPresetBytes)
			break;
	}
	// fread returns 0 both at the end and on an error; only ferror tells them apart.
	const bool failed = std::ferror (file) != 0;
	// Saved before fclose, which may change errno and so the reason shown.
	const int savedErrno = errno;
	std::fclose (file);
	if (failed)
	{
		error = "cannot read the preset '" + path + "': " + std::strerror (savedErrno);
		return false;
	}
	if (static_cast<long> (bytes.size ()) > kMaxPresetBytes)
	{
		error = "'" + path + "' is not a VST 3 preset: far too large";
		return false;
	}
	return true;
}

} // namespace

bool loadPreset (const std::string& path, const FUID& cid, IComponent* component, std::string& error)
{
	std::vector<char> bytes;
	if (!readWholeFile (path, bytes, error))
		return false;
	// The stream only reads the memory; it never grows it.
	MemoryStream* stream = new MemoryStream (bytes.data (), static_cast<TSize> (bytes.size ()));
	PresetFile preset (stream);
	stream->release (); // the preset holds its own reference

	// Reads the table of chunks, which getClassID and getEntry below depend on.
	if (!preset.readChunkList ())
	{
		error = "'" + path + "' is not a VST 3 preset (damaged or another format)";
		return false;
	}
	// Compared before anything is restored, so the state of another class never reaches the
	// component.
	if (preset.getClassID () != cid)
	{
		char8 id[64] {};
		preset.getClassID ().toString (id);
		error = "'" + path + "' is a preset of another plug-in (class " + id + ")";
		return false;
	}
	const PresetFile::Entry* state = preset.getEntry (kComponentState);
	if (!state)
	{
		error = "'" + path + "' holds no effect state";
		return false;
	}
	// The entry's numbers come from the file itself, so they are held against its real size. In a
	// file of 1000 bytes, offset 900 with size 200 ends at 1100 and is refused.
	if (state->offset < 0 || state->size < 0 || state->offset + state->size > static_cast<TSize> (bytes.size ()))
	{
		error = "'" + path + "' is damaged: its effect state runs past the end of the file";
		return false;
	}
	if (!preset.restoreComponentState (component))
	{
		error = "the effect refused the state in the preset '" + path + "'";
		return false;
	}
	return true;
}

bool savePreset (const std::string& path, const FUID& cid, IComponent* component, std::string& error)
{
	// The preset is built in memory first, so nothing is created at path when the component gives
	// no state. The stream starts with one reference, which both ways out must release.
	MemoryStream* stream = new MemoryStream ();
	bool written = PresetFile::savePreset (stream, cid, component);
	if (!written)
	{
		stream->release ();
		error = "cannot write the preset '" + path + "': the effect gave no state";
		return false;
	}
	OutputFile file;
	// The steps stop at the first failure, so commit is reached only after the whole preset was
	// written.
	written = file.create (path, error) &&
	          file.write (stream->getData (), static_cast<size_t> (stream->getSize ()), error) && file.commit (error);
	// Released only now, because getData points into the stream's own memory, which the write
	// above uses.
	stream->release ();
	return written;
}

bool componentState (IComponent* component, std::vector<char>& bytes)
{
	MemoryStream* stream = new MemoryStream ();
	const bool ok = component->getState (stream) == kResultOk;
	// Copied even when getState failed, so bytes means something only when the result is true.
	bytes.assign (stream->getData (), stream->getData () + stream->getSize ());
	stream->release ();
	return ok;
}

// The stream works on the local copy, so the caller's bytes stay as they are whatever the
// component does with it.
bool applyComponentState (IComponent* component, const std::vector<char>& bytes)
{
	std::vector<char> copy (bytes); // the stream may not write, but takes a non-const pointer
	MemoryStream* stream = new MemoryStream (copy.data (), static_cast<TSize> (copy.size ()));
	const bool ok = component->setState (stream) == kResultOk;
	stream->release ();
	return ok;
}

} // namespace Ombrel
