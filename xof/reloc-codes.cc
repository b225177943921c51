// The names of the generic relocation codes, indexed by code.
#include "xof/reloc.h"

#define XOF_RELOC_NAME_(kind) "XOF_RELOC_" #kind,
#define XOF_ARELOC_NAME_(op) "XOF_ARELOC_BFIN_" #op,
const char *const xof_reloc_code_real_names[XOF_RELOC_UNUSED + 1] = {
    "@@uninitialized@@",
    XOF_RELOC_CODE_LIST(XOF_RELOC_NAME_, XOF_ARELOC_NAME_) "@@overflow: XOF_RELOC_UNUSED@@",
};
#undef XOF_RELOC_NAME_
#undef XOF_ARELOC_NAME_
