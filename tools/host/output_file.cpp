// SPDX-License-Identifier: GPL-3.0-or-later
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace Ombrel {

namespace {

// Temporary paths the signal handler removes. Fixed storage: the handler may only read
// plain memory and call unlink.
constexpr int kSlots = 256;
// Counts the terminating zero, so the longest path that fits has 4095 characters.
constexpr size_t kPathMax = 4096;
// A slot goes from kFree to kFilling to kReady and back to kFree; the signal handler reads a path
// only in kReady.
enum SlotState : int
{
	kFree,
	kFilling, // claimed, path being written: not to be read yet
	kReady
};
char slotPaths[kSlots][kPathMax];
std::atomic<int> slotState[kSlots];

int claimSlot (const std::string& path)
{
	if (path.size () >= kPathMax)
		return -1;
	for (int i = 0; i < kSlots; ++i)
	{
		// Reset on each pass, because a failed exchange overwrites it with the state it found.
		int expected = kFree;
		if (slotState[i].compare_exchange_strong (expected, kFilling))
		{
			std::memcpy (slotPaths[i], path.c_str (), path.size () + 1);
			// Stored after the copy, so a handler that sees kReady also sees the whole path.
			slotState[i].store (kReady);
			return i;
		}
	}
	return -1; // more files at once than slots: still removed on errors, not on signals
}

void releaseSlot (int slot)
{
	if (slot >= 0)
		slotState[slot].store (kFree);
}

void onSignal (int sig)
{
	for (int i = 0; i < kSlots; ++i)
	{
		if (slotState[i].load () == kReady)
			unlink (slotPaths[i]);
	}
	// With the default action back, the raised signal ends the process as if it had not been
	// caught, so the parent sees the true cause.
	signal (sig, SIG_DFL);
	raise (sig);
}

mode_t newFileMode ()
{
	// umask can only be read by setting it; done once, before any worker thread starts.
	static const mode_t mode = [] {
		const mode_t mask = umask (022);
		umask (mask);
		// The mode open() would give a plain new file: umask 022 gives 0644, 077 gives 0600.
		return static_cast<mode_t> (0666 & ~mask);
	}();
	return mode;
}

std::string folderOf (const std::string& path)
{
	const size_t slash = path.rfind ('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
	const size_t slash = path.rfind ('/');
	return slash == std::string::npos ? path : path.substr (slash + 1);
}

} // namespace

OutputFile::~OutputFile ()
{
	discard ();
}

bool OutputFile::create (const std::string& finalPath, std::string& error)
{
	discard ();
	final = finalPath;
	// Same folder as the final path, since rename() cannot cross file systems: out/a.wav gives
	// out/.a.wav.partial-XXXXXX.
	std::string pattern = folderOf (finalPath) + "/." + nameOf (finalPath) + ".partial-XXXXXX";
	// mkstemp writes the chosen name over the X's, so it needs a writable, zero-terminated buffer.
	std::vector<char> name (pattern.begin (), pattern.end ());
	name.push_back (0);
	const int fd = mkstemp (name.data ());
	if (fd < 0)
	{
		error = "cannot write in the folder '" + folderOf (finalPath) + "': " + std::strerror (errno);
		return false;
	}
	temp = name.data ();
	descriptor = fd;
	slot = claimSlot (temp);
	// mkstemp creates the file with mode 0600; commit() would carry that over to the final file.
	fchmod (fd, newFileMode ());
	return true;
}

bool OutputFile::write (const void* data, size_t size, std::string& error)
{
	const char* p = static_cast<const char*> (data);
	while (size > 0)
	{
		// May take fewer bytes than asked: if 4 of 10 go through, the loop goes on with the other
		// 6.
		const ssize_t n = ::write (descriptor, p, size);
		if (n < 0 && errno == EINTR)
			continue;
		// A result of 0 is reported as a full disk, as retrying could loop forever.
		if (n <= 0)
		{
			error = "cannot write '" + final + "': " + std::strerror (n < 0 ? errno : ENOSPC);
			return false;
		}
		p += n;
		size -= static_cast<size_t> (n);
	}
	return true;
}

bool OutputFile::commit (std::string& error)
{
	if (descriptor < 0)
	{
		error = "cannot write '" + final + "': the file was not created";
		return false;
	}
	const int fd = descriptor;
	// Cleared before close(), so that discard() on a failure does not close the same number again;
	// another thread may have it by then.
	descriptor = -1;
	if (close (fd) != 0)
	{
		error = "cannot write '" + final + "': " + std::strerror (errno);
		discard ();
		return false;
	}
	if (rename (temp.c_str (), final.c_str ()) != 0)
	{
		error = "cannot write '" + final + "': " + std::strerror (errno);
		discard ();
		return false;
	}
	// The temporary name no longer exists; emptying it leaves the destructor nothing to unlink.
	temp.clear ();
	releaseSlot (slot);
	slot = -1;
	return true;
}

// Can be called in any state and repeatedly, as every field goes back to its empty value. The slot
// is freed after the unlink, so a signal in between still finds the path.
void OutputFile::discard ()
{
	if (descriptor >= 0)
		close (descriptor);
	descriptor = -1;
	if (!temp.empty ())
		unlink (temp.c_str ());
	temp.clear ();
	releaseSlot (slot);
	slot = -1;
}

void OutputFile::removeTempFilesOnSignals ()
{
	// Reads the umask now, so that the brief change of it does not happen later among running
	// threads.
	newFileMode ();
	struct sigaction action {};
	action.sa_handler = onSignal;
	sigemptyset (&action.sa_mask);
	for (int sig : {SIGINT, SIGTERM, SIGHUP})
		sigaction (sig, &action, nullptr);
}

bool canWriteInFolder (const std::string& folder, std::string& error)
{
	struct stat st {};
	if (stat (folder.c_str (), &st) != 0)
	{
		error = "cannot write in the folder '" + folder + "': " + std::strerror (errno);
		return false;
	}
	if (!S_ISDIR (st.st_mode))
	{
		error = "cannot write in the folder '" + folder + "': it is not a folder";
		return false;
	}
	OutputFile probe;
	// Only the temporary file is ever made: without a commit, the probe's destructor removes it on
	// return.
	return probe.create (folder + "/probe", error);
}

} // namespace Ombrel
