// ELF core files: the pseudo-sections made from their notes, the notes of
// each owner, the core-file queries of the target vectors, the note writers
// and the image read from another process's memory.
#ifndef KN_XOF_ELF_CORE_H
#define KN_XOF_ELF_CORE_H

#include "xof/elf-xof.h"

// A section NAME/ID of SIZE bytes at FILEPOS for the current thread (ID is
// core_lwpid * 65536 + core_pid); the first thread's also gets plain NAME.
xof_boolean _xof_elfcore_make_pseudosection(xof *abfd, const char *name, xof_size_type size,
                                            file_ptr filepos);
xof_boolean elfcore_make_note_pseudosection(xof *abfd, const char *name,
                                            const Elf_Internal_Note *note);
// Makes NAME as a copy of SECT's place when no section of that name exists.
xof_boolean elfcore_maybe_make_sect(xof *abfd, const char *name, asection *sect);
// At most MAX bytes from START up to the first NUL, as a string of the file's pool.
char *_xof_elfcore_strndup(xof *abfd, const char *start, xof_size_type max);
xof_boolean elfcore_grok_nto_regs(xof *abfd, const Elf_Internal_Note *note, long tid,
                                  const char *base);

// What one note of a core file makes; false on allocation failure.
xof_boolean elfcore_grok_note(xof *abfd, Elf_Internal_Note *note);

// The core-file queries of the vectors, one set per class.
char *xof_elf64_core_file_failing_command(xof *abfd);
char *xof_elf32_core_file_failing_command(xof *abfd);
int xof_elf64_core_file_failing_signal(xof *abfd);
int xof_elf32_core_file_failing_signal(xof *abfd);
xof_boolean xof_elf64_core_file_matches_executable_p(xof *core_xof, xof *exec_xof);
xof_boolean xof_elf32_core_file_matches_executable_p(xof *core_xof, xof *exec_xof);

// Note writers: each appends one record to the heap buffer BUF of *BUFSIZ
// bytes (BUF may be null) and returns the grown buffer, or null when it
// cannot grow (BUF is then freed).
char *elfcore_write_note(xof *abfd, char *buf, int *bufsiz, const char *name, int type,
                         const void *input, int size);
char *elfcore_write_register_note(xof *abfd, char *buf, int *bufsiz, const char *section,
                                  const void *data, int size);
char *elfcore_write_prfpreg(xof *abfd, char *buf, int *bufsiz, const void *fpregs, int size);
char *elfcore_write_prxfpreg(xof *abfd, char *buf, int *bufsiz, const void *xfpregs, int size);
char *elfcore_write_xstatereg(xof *abfd, char *buf, int *bufsiz, const void *xfpregs, int size);
char *elfcore_write_ppc_vmx(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_ppc_vsx(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_timer(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_todcmp(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_todpreg(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_ctrs(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);
char *elfcore_write_s390_prefix(xof *abfd, char *buf, int *bufsiz, const void *regs, int size);

// Reads memory: 0, or an errno value.
typedef int (*xof_remote_read_fn)(xof_vma vma, xof_byte *myaddr, int len);
// An in-memory file holding the image whose ELF header is at EHDR_VMA in
// another process; *LOADBASEP (when given) gets the load base.
xof *xof_elf_xof_from_remote_memory(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                    xof_remote_read_fn target_read_memory);
xof *_xof_elf64_xof_from_remote_memory(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                       xof_remote_read_fn target_read_memory);
xof *_xof_elf32_xof_from_remote_memory(xof *templ, xof_vma ehdr_vma, xof_vma *loadbasep,
                                       xof_remote_read_fn target_read_memory);

#endif
