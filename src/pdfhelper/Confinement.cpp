#include "Confinement.h"

#include <seccomp.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <fcntl.h>

namespace tavirel::pdfhelper {

bool confine() {
  // Everything is allowed but what reaches outside: a damaged book that takes
  // over the helper can still draw pages, and nothing else.
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  if (!ctx) return false;
  bool ok = true;
  const auto deny = [&](int call, std::uint32_t action) {
    if (call < 0) return;  // not on this architecture
    ok = ok && seccomp_rule_add(ctx, action, call, 0) == 0;
  };
  const std::uint32_t refuse = SCMP_ACT_ERRNO(EACCES);
  // No network and no new programs.
  for (const char* name : {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4"})
    deny(seccomp_syscall_resolve_name(name), refuse);
  for (const char* name : {"execve", "execveat", "ptrace", "process_vm_writev"})
    deny(seccomp_syscall_resolve_name(name), SCMP_ACT_KILL_PROCESS);
  for (const char* name : {"fork", "vfork"}) deny(seccomp_syscall_resolve_name(name), refuse);
  // Nothing written to disk: files open for reading only.
  for (const char* name : {"creat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat",
                           "rmdir", "truncate", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmodat",
                           "chown", "fchownat", "mknod", "mknodat"})
    deny(seccomp_syscall_resolve_name(name), refuse);
  // openat2 passes its flags in a structure the filter cannot see.
  deny(seccomp_syscall_resolve_name("openat2"), SCMP_ACT_ERRNO(ENOSYS));
  const struct {
    const char* name;
    unsigned arg;
  } opens[] = {{"open", 1}, {"openat", 2}};
  for (const auto& o : opens) {
    const int call = seccomp_syscall_resolve_name(o.name);
    if (call < 0) continue;
    ok = ok &&
         seccomp_rule_add(ctx, refuse, call, 1, SCMP_CMP(o.arg, SCMP_CMP_MASKED_EQ, O_ACCMODE, O_WRONLY)) == 0 &&
         seccomp_rule_add(ctx, refuse, call, 1, SCMP_CMP(o.arg, SCMP_CMP_MASKED_EQ, O_ACCMODE, O_RDWR)) == 0 &&
         seccomp_rule_add(ctx, refuse, call, 1, SCMP_CMP(o.arg, SCMP_CMP_MASKED_EQ, O_CREAT, O_CREAT)) == 0;
  }
  ok = ok && seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

}  // namespace tavirel::pdfhelper
