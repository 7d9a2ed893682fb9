#pragma once

// The end-to-end driver's way into a running program on the GTK backend: a Unix socket (mode 0600)
// that takes one JSON request per line and answers each with one JSON line.
//
//   {"op":"state"}                      windows in order, each with its views
//   {"op":"eval","view":L,"script":S}   {"value":V}, or {"rejected":TEXT} when S throws or rejects
//   {"op":"call","view":L,"body":B}     the same for B run as the body of an async function (what
//                                       it returns), for pages whose policy forbids eval
//   {"op":"panel","answer":PATH|null}   the next panel is answered with this instead of shown
//   {"op":"panels"}                     every panel requested so far
//   {"op":"menu","id":ID}               clicks a program item of the installed menu bar
//   {"op":"menubar"}                    the installed bar's program items as GTK shows them
//   {"op":"close","window":L}  {"op":"focus","window":L}  {"op":"quit"}
//
// Failures answer {"error":TEXT}. Only the test driver links this; the shipped program does not.

#include <string>

#include "platform/gtk/gtk_shell.hpp"

namespace kavlo::platform::test_control {

// Starts listening on a background thread. The channel closes when the shell is destroyed. A
// socket that cannot be opened is reported on standard error, and the driver's connection
// attempts then fail.
void start(gtk::GtkShell& shell, const std::string& socket_path);

}  // namespace kavlo::platform::test_control
