// The headless front-end: runs a script of user steps against a view whose controls live in
// memory, and prints what the user would see.
//
// One step per line; blank lines and lines starting with '#' are skipped. Message boxes and
// dialogs print one line each as they are answered. A step that cannot be read ends the run
// with its line number and the reason on the error stream (status 2); the database is closed
// normally in every case.
#pragma once

#include <istream>
#include <ostream>
#include <string>

namespace kvo {

// Runs the script on the database at path; returns the exit status: 0 when every step ran,
// 1 when the database could not be opened, a step ended with an exception of a library (out of
// memory, a failing stream; the error stream names its line and the reason), or changes that a
// commit could not write were still unwritten when it closed (the error stream names the line
// from which on they were lost), 2 when a step could not be read (snapshot and compare with no
// database open included). With checkView, after each step a line "stale: ..." names
// each item the tree shows otherwise than filling it afresh would, and the value list or the
// table when their fresh fill differs. With readOnly the database is opened read-only (it must
// exist), for steps that only look.
int runScript(const std::string& path, std::istream& script, std::ostream& out, std::ostream& err,
              bool checkView = false, bool readOnly = false);

}  // namespace kvo
