// Shell wildcard matching. Ours lives in namespace ostra so that it, and not the C library's, is
// the one that runs.
#ifndef KN_FNMATCH_H
#define KN_FNMATCH_H

namespace ostra {

inline constexpr int FNM_PATHNAME = 1;     // '/' is matched only by a literal '/'
inline constexpr int FNM_NOESCAPE = 2;     // '\' is an ordinary character
inline constexpr int FNM_PERIOD = 4;       // a leading '.' is matched only by a literal '.'
inline constexpr int FNM_DIR_PREFIX = 8;   // a match may stop at a '/' of the string
inline constexpr int FNM_IGNORE_CASE = 16; // compare after folding to lower case

inline constexpr int FNM_NOMATCH = 1;

// 0 when the whole string matches the whole pattern, else FNM_NOMATCH.
int fnmatch(const char *pattern, const char *string, int flags);

} // namespace ostra

#endif
