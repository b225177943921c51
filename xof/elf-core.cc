// Recognition of ELF core files, one instance per class, and the core-file
// queries of the ELF vectors.
#include <cstring>

#include "xof/elf-core.h"
#include "xof/elfcode.h"

namespace {

template <class ELFT> struct elfcore {
  using code = elfcode<ELFT>;
  using External_Ehdr = typename ELFT::External_Ehdr;
  using External_Phdr = typename ELFT::External_Phdr;
  using External_Shdr = typename ELFT::External_Shdr;

  // The largest count of program headers whose internal records fit in 32 bits.
  static constexpr unsigned int max_phnum = 76695844;

  enum class outcome { match, wrong_format, failure };

  static bool header_matches(const xof *abfd, const External_Ehdr &x_ehdr) {
    const unsigned char *ident = x_ehdr.e_ident;
    unsigned char want_data = abfd->xvec->byteorder == XOF_ENDIAN_BIG      ? ELFDATA2MSB
                              : abfd->xvec->byteorder == XOF_ENDIAN_LITTLE ? ELFDATA2LSB
                                                                           : ELFDATANONE;
    return ident[EI_MAG0] == ELFMAG0 && ident[EI_MAG1] == ELFMAG1 && ident[EI_MAG2] == ELFMAG2 &&
           ident[EI_MAG3] == ELFMAG3 && ident[EI_CLASS] == ELFT::elfclass &&
           ident[EI_DATA] == want_data;
  }

  // A generic back end yields to any listed vector of this class that names
  // the machine.
  static bool machine_claimed(const elf_backend_data *ebd, unsigned int machine) {
    if (elf_backend_claims_machine(ebd, machine))
      return true;
    if (ebd->elf_machine_code != EM_NONE)
      return false;
    for (const xof_target *const *t = xof_target_vector; *t != nullptr; ++t) {
      const elf_backend_data *back = elf_listed_backend(*t);
      if (back != nullptr && back->s->arch_size == ELFT::arch_size &&
          back->elf_machine_code != EM_NONE && elf_backend_claims_machine(back, machine))
        return false;
    }
    return true;
  }

  static outcome read_phdrs(xof *abfd, Elf_Internal_Ehdr *i_ehdrp) {
    unsigned int phnum = i_ehdrp->e_phnum;
    if (phnum > 1) {
      if (phnum > max_phnum)
        return outcome::wrong_format;
      xof_vma where =
          i_ehdrp->e_phoff + static_cast<xof_vma>(phnum - 1) * sizeof(External_Phdr);
      if (where <= i_ehdrp->e_phoff || where > static_cast<xof_vma>(INT64_MAX))
        return outcome::wrong_format;
      External_Phdr x_phdr;
      if (xof_seek(abfd, static_cast<file_ptr>(where), SEEK_SET) != 0 ||
          xof_bread(&x_phdr, sizeof x_phdr, abfd) != sizeof x_phdr)
        return outcome::failure;
    }
    if (i_ehdrp->e_phoff > static_cast<xof_vma>(INT64_MAX) ||
        xof_seek(abfd, static_cast<file_ptr>(i_ehdrp->e_phoff), SEEK_SET) != 0)
      return outcome::wrong_format;
    elf_obj_tdata *tdata = elf_tdata(abfd);
    tdata->phdr = static_cast<Elf_Internal_Phdr *>(
        xof_alloc2(abfd, phnum == 0 ? 1 : phnum, sizeof(Elf_Internal_Phdr)));
    if (tdata->phdr == nullptr)
      return outcome::failure;
    for (unsigned int i = 0; i < phnum; i++) {
      External_Phdr x_phdr;
      if (xof_bread(&x_phdr, sizeof x_phdr, abfd) != sizeof x_phdr)
        return outcome::failure;
      code::swap_phdr_in(abfd, &x_phdr, tdata->phdr + i);
    }
    return outcome::match;
  }

  // The file is accepted when it is shorter than its segments say, with a warning.
  static void warn_if_truncated(xof *abfd, const Elf_Internal_Ehdr *i_ehdrp) {
    const Elf_Internal_Phdr *phdr = elf_tdata(abfd)->phdr;
    xof_vma high = 0;
    for (unsigned int i = 0; i < i_ehdrp->e_phnum; i++)
      if (phdr[i].p_filesz != 0 && phdr[i].p_offset + phdr[i].p_filesz > high)
        high = phdr[i].p_offset + phdr[i].p_filesz;
    file_ptr size = xof_get_size(abfd);
    if (size >= 0 && static_cast<xof_vma>(size) < high)
      _xof_error_handler("Warning: %B is truncated: expected core file size >= %lu, found: %lu.",
                         abfd, static_cast<unsigned long>(high), static_cast<unsigned long>(size));
  }

  static outcome recognise(xof *abfd, const External_Ehdr &x_ehdr) {
    const elf_backend_data *ebd = get_elf_backend_data(abfd);
    if (!abfd->xvec->_xof_set_format[xof_core](abfd))
      return outcome::failure;
    Elf_Internal_Ehdr *i_ehdrp = elf_elfheader(abfd);
    code::swap_ehdr_in(abfd, &x_ehdr, i_ehdrp);

    if (ebd->s->arch_size != ELFT::arch_size || !machine_claimed(ebd, i_ehdrp->e_machine))
      return outcome::wrong_format;
    if (i_ehdrp->e_phoff == 0 || i_ehdrp->e_type != ET_CORE ||
        i_ehdrp->e_phentsize != sizeof(External_Phdr))
      return outcome::wrong_format;

    if (i_ehdrp->e_shoff != 0 && i_ehdrp->e_phnum == PN_XNUM) {
      External_Shdr x_shdr;
      Elf_Internal_Shdr i_shdr;
      if (i_ehdrp->e_shoff > static_cast<xof_vma>(INT64_MAX) ||
          xof_seek(abfd, static_cast<file_ptr>(i_ehdrp->e_shoff), SEEK_SET) != 0 ||
          xof_bread(&x_shdr, sizeof x_shdr, abfd) != sizeof x_shdr)
        return outcome::failure;
      code::swap_shdr_in(abfd, &x_shdr, &i_shdr);
      if (i_shdr.sh_info != 0)
        i_ehdrp->e_phnum = i_shdr.sh_info;
    }

    outcome phdrs = read_phdrs(abfd, i_ehdrp);
    if (phdrs != outcome::match)
      return phdrs;

    if (!xof_default_set_arch_mach(abfd, ebd->arch, 0) && ebd->elf_machine_code != EM_NONE)
      return outcome::failure;
    if (ebd->elf_backend_object_p != nullptr && !ebd->elf_backend_object_p(abfd))
      return outcome::wrong_format;

    for (unsigned int i = 0; i < i_ehdrp->e_phnum; i++)
      if (!xof_section_from_phdr(abfd, elf_tdata(abfd)->phdr + i, static_cast<int>(i)))
        return outcome::failure;

    warn_if_truncated(abfd, i_ehdrp);
    xof_set_start_address(abfd, i_ehdrp->e_entry);
    return outcome::match;
  }

  static const xof_target *core_file_p(xof *abfd) {
    External_Ehdr x_ehdr;
    if (xof_bread(&x_ehdr, sizeof x_ehdr, abfd) != sizeof x_ehdr) {
      if (xof_get_error() != xof_error_system_call)
        xof_set_error(xof_error_wrong_format);
      return nullptr;
    }
    if (!header_matches(abfd, x_ehdr)) {
      xof_set_error(xof_error_wrong_format);
      return nullptr;
    }
    xof_preserve preserve;
    if (!xof_preserve_save(abfd, &preserve))
      return nullptr;
    switch (recognise(abfd, x_ehdr)) {
    case outcome::match:
      xof_preserve_finish(abfd, &preserve);
      return abfd->xvec;
    case outcome::wrong_format:
      xof_set_error(xof_error_wrong_format);
      break;
    case outcome::failure:
      break;
    }
    xof_preserve_restore(abfd, &preserve);
    return nullptr;
  }
};

char *failing_command(xof *abfd) { return elf_tdata(abfd)->core_command; }

int failing_signal(xof *abfd) { return elf_tdata(abfd)->core_signal; }

xof_boolean matches_executable(xof *core_xof, xof *exec_xof) {
  if (core_xof->xvec != exec_xof->xvec) {
    xof_set_error(xof_error_system_call);
    return false;
  }
  const char *program = elf_tdata(core_xof)->core_program;
  if (program == nullptr)
    return true;
  const char *name = exec_xof->filename != nullptr ? exec_xof->filename : "";
  const char *slash = strrchr(name, '/');
  return strcmp(program, slash != nullptr ? slash + 1 : name) == 0;
}

} // namespace

const xof_target *xof_elf64_core_file_p(xof *abfd) {
  return elfcore<elf64_traits>::core_file_p(abfd);
}
const xof_target *xof_elf32_core_file_p(xof *abfd) {
  return elfcore<elf32_traits>::core_file_p(abfd);
}

char *xof_elf64_core_file_failing_command(xof *abfd) { return failing_command(abfd); }
char *xof_elf32_core_file_failing_command(xof *abfd) { return failing_command(abfd); }
int xof_elf64_core_file_failing_signal(xof *abfd) { return failing_signal(abfd); }
int xof_elf32_core_file_failing_signal(xof *abfd) { return failing_signal(abfd); }
xof_boolean xof_elf64_core_file_matches_executable_p(xof *core_xof, xof *exec_xof) {
  return matches_executable(core_xof, exec_xof);
}
xof_boolean xof_elf32_core_file_matches_executable_p(xof *core_xof, xof *exec_xof) {
  return matches_executable(core_xof, exec_xof);
}
