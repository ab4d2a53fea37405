#pragma once
// The helper's seccomp filter: no sockets, no new programs, no file opened
// for writing. Loaded once the helper has what it needs from the outside.
namespace tavirel::pdfhelper {

// False when the filter could not be loaded (the helper then refuses to run).
bool confine();

}  // namespace tavirel::pdfhelper
