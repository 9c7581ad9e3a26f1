// The private directories that hold the children's state files
// (state_tree.cpp). A child makes its own children's directories inside the
// one its parent made for it, so removing a child's directory removes the
// state of every program it started.
#pragma once

#include <string>

namespace host {

// Makes a new private directory for the next child's state file: inside
// this process's own state directory, or for the launcher in TMPDIR (else
// /tmp). Gives its path, or an empty text with the reason in error.
//
// A launcher's directory carries the kit's mark in an owner file that the
// launcher keeps locked while it runs. Before it makes its first one, a
// launcher clears from TMPDIR the marked directories of this user whose lock
// no one holds: those of launchers that were killed. Nothing else there is
// touched, and no link is followed.
std::string make_child_state_directory(std::string& error);

// Notes the running child's state directory where discard_child_state
// finds it without allocating; an empty text notes that none runs.
void note_child_state_directory(const std::string& directory);

// Removes the directory of the child that ran with what it holds, as deeply
// as programs nest, and forgets the note.
void remove_child_state_directory(const std::string& directory);

// Removes the running child's state directory, with the state of every
// program it started. For the launcher's signal handler, once the child's
// group is gone; safe to call there.
void discard_child_state();

}  // namespace host
