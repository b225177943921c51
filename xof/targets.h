// Target vectors: the list the library knows (also the order of recognition),
// the default vector, lookup by name, "default", MOXTARGET or configuration
// triplet, and the adapters that put a shared stub into any slot.
#pragma once

#include <cstddef>
#include <type_traits>

#include "xof/libxof.h"

// The vectors of the target list, in list order.
extern const xof_target xof_elf64_x86_64_vec;
extern const xof_target xof_elf32_i386_vec;
extern const xof_target i386linux_vec;
extern const xof_target i386pei_vec;
extern const xof_target x86_64pei_vec;
extern const xof_target xof_elf64_l1om_vec;
extern const xof_target xof_elf64_little_generic_vec;
extern const xof_target xof_elf64_big_generic_vec;
extern const xof_target xof_elf32_little_generic_vec;
extern const xof_target xof_elf32_big_generic_vec;
extern const xof_target srec_vec;
extern const xof_target symbolsrec_vec;
extern const xof_target verilog_vec;
extern const xof_target tekhex_vec;
extern const xof_target binary_vec;
extern const xof_target ihex_vec;

// The sixteen vectors and a terminating null; recognition walks the list that
// xof_target_vector points at.
extern const xof_target *const _xof_target_vector[];
extern const size_t _xof_target_vector_entries;

// Vectors that recognition prefers when several formats match (null-terminated).
extern const xof_target *const *xof_associated_vector;

// A configuration-triplet row; a null vector stands for the next row's vector.
struct xof_targmatch {
  const char *triplet;
  const xof_target *vector;
};
extern const xof_targmatch xof_target_match[];

xof_boolean xof_set_default_target(const char *name);
// Heap vector of the listed names ending in null; the caller frees the vector only.
const char **xof_target_list();
const xof_target *xof_search_for_target(int (*search_func)(const xof_target *, void *), void *data);
const xof_target *xof_get_target_info(const char *target_name, xof *abfd, xof_boolean *is_bigendian,
                                      int *underscoring, const char **def_target_arch);

// ---------------------------------------------------------------------------
// Slot adapters: `xof_stub<xof_false>` converts to a function of any slot's
// signature that ignores its arguments and answers as the named stub does, so
// a table names the shared stubs without calling through a mismatched type.

namespace xof_slot_detail {
template <class R, class... A> using fn = R (*)(A...);
} // namespace xof_slot_detail

template <auto Stub> struct xof_stub_t {
  template <class R, class... A> constexpr operator xof_slot_detail::fn<R, A...>() const {
    return [](A...) -> R {
      if constexpr (std::is_void_v<R>)
        Stub(nullptr);
      else
        return static_cast<R>(Stub(nullptr));
    };
  }
};
template <auto Stub> inline constexpr xof_stub_t<Stub> xof_stub{};
