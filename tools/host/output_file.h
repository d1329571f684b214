// SPDX-License-Identifier: GPL-3.0-or-later
// An output file that appears only when it is complete: written under a temporary name
// in the folder of its final path and renamed over it by commit(). Dropped before the
// commit (an error, an exception, an interrupt), the temporary file is removed.
#pragma once

#include <string>

namespace Ombrel {

class OutputFile
{
public:
	OutputFile () = default;
	~OutputFile ();
	OutputFile (const OutputFile&) = delete;
	OutputFile& operator= (const OutputFile&) = delete;

	/** Creates the temporary file beside finalPath, open for writing, with the permissions a
	    new file gets from the umask. False with a one-line reason in error. */
	bool create (const std::string& finalPath, std::string& error);

	/** The open descriptor of the temporary file; -1 before create or after commit. */
	int fd () const { return descriptor; }
	const std::string& tempPath () const { return temp; }
	const std::string& path () const { return final; }

	/** Writes all bytes at the current position; false with the reason in error. */
	bool write (const void* data, size_t size, std::string& error);

	/** Closes the file and renames it to its final path. On failure the temporary file is
	    removed and error says why. */
	bool commit (std::string& error);

	/** Removes the temporary file now (also done by the destructor). */
	void discard ();

	/** Removes the temporary files of every live OutputFile when the process is stopped by
	    SIGINT, SIGTERM or SIGHUP, then lets the signal end the process. Call once, early. */
	static void removeTempFilesOnSignals ();

private:
	std::string final;
	std::string temp;
	int descriptor = -1;
	int slot = -1; // entry in the table the signal handler reads
};

/** Whether a file can be created in folder: tries to create and remove a temporary file. */
bool canWriteInFolder (const std::string& folder, std::string& error);

} // namespace Ombrel
