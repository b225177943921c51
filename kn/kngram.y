%{
// The script grammar. Actions call the builders of the statement tree, the
// expressions, the regions and the version records, and switch the scanner's
// condition where the language changes; the switch takes effect for the next
// token the scanner reads, so where an action stands relative to the parser's
// lookahead decides which condition reads a token.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kn/kn.h"
#include "kn/knctor.h"
#include "kn/knemul.h"
#include "kn/knexp.h"
#include "kn/knfile.h"
#include "kn/kngram.h"
#include "kn/knlang-region.h"
#include "kn/knlang-vers.h"
#include "kn/knlang.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "kn/kntokens.h"
#include "kn/mri.h"
#include "libostra/xmalloc.h"

xof_boolean kngram_had_keep = false;
const char *kngram_vers_current_lang = nullptr;

namespace {

section_type sectype;
lang_memory_region_type *region;

// The open named constructs, for messages.
constexpr int ERROR_NAME_MAX = 20;
const char *error_names[ERROR_NAME_MAX];
int error_index;

void push_error_name(const char *name) {
  if (error_index < ERROR_NAME_MAX)
    error_names[error_index] = name;
  error_index++;
}

void pop_error_name() { error_index--; }

const char default_memory_region[] = "*default*";

struct phdr_type_name {
  const char *name;
  xof_vma value;
};

constexpr phdr_type_name phdr_types[] = {
    {"PT_NULL", 0},
    {"PT_LOAD", 1},
    {"PT_DYNAMIC", 2},
    {"PT_INTERP", 3},
    {"PT_NOTE", 4},
    {"PT_SHLIB", 5},
    {"PT_PHDR", 6},
    {"PT_TLS", 7},
    {"PT_GNU_EH_FRAME", 0x6474e550},
    {"PT_GNU_STACK", 0x6474e551},
};

etree_type *phdr_type_value(etree_type *type) {
  if (type->type.node_class != etree_name || type->type.node_code != NAME)
    return type;
  const char *name = type->name.name;
  for (const phdr_type_name &t : phdr_types)
    if (std::strcmp(name, t.name) == 0)
      return exp_intop(t.value);
  einfo("%X%P:%S: unknown phdr type `%s' (try integer literal)\n", name);
  return exp_intop(0);
}

void add_input_file(const char *name, lang_input_file_enum_type kind) {
  lang_add_input_file(name, kind, nullptr);
}

wildcard_list *new_wildcard_list(wildcard_list *next, const wildcard_spec &spec) {
  auto *l = static_cast<wildcard_list *>(xmalloc(sizeof(wildcard_list)));
  l->next = next;
  l->spec = spec;
  return l;
}

// Names the expression trees and statements hold live as long as they do, in
// statement memory; the scanner's heap copy is released.
const char *keep(char *name) {
  size_t n = std::strlen(name) + 1;
  char *s = static_cast<char *>(stat_alloc(n));
  std::memcpy(s, name, n);
  free(name);
  return s;
}

// The pattern texts the scanner made live to the end of the link, as the patterns that
// hold them do. The version tables drop duplicate patterns and discarded nodes without
// their texts (other patterns' texts are not theirs to free); this list keeps those too.
// It is never destroyed: the leak check at exit runs after static destructors.
std::vector<const char *> &pattern_texts = *new std::vector<const char *>;

// A pattern made from a scanned text; the text is released when the pattern
// holds an unescaped copy instead.
xof_elf_version_expr *vers_pattern(xof_elf_version_expr *list, char *text, bool literal) {
  xof_elf_version_expr *e = lang_new_vers_pattern(list, text, kngram_vers_current_lang, literal);
  if (e->pattern != text)
    free(text);
  pattern_texts.push_back(e->pattern);
  return e;
}

size_t registered_versions() {
  size_t n = 0;
  for (xof_elf_version_tree *t = lang_elf_version_info; t != nullptr; t = t->next)
    n++;
  return n;
}

// A node from a script. A node the registration refuses is discarded with its pattern
// records; its scanned name and its dependency list, which only a registered node keeps,
// are released here.
void register_vers_node(char *name, xof_elf_version_tree *node, xof_elf_version_deps *deps) {
  size_t before = registered_versions();
  lang_register_vers_node(name, node, deps);
  if (registered_versions() != before)
    return;
  free(name);
  while (deps != nullptr) {
    xof_elf_version_deps *next = deps->next;
    free(deps);
    deps = next;
  }
}

wildcard_spec make_spec(const char *name, name_list *exclude, sort_type sorted) {
  wildcard_spec s;
  s.name = name;
  s.exclude_name_list = exclude;
  s.sorted = sorted;
  return s;
}

} // namespace

// Made by the input-file loading, which is not among these headers yet.
void knlang_add_undef(const char *name);
%}

%define api.token.prefix {TOK_}
%define parse.error simple

%code requires {
#include "kn/kngram.h"
#include "kn/knlang-vers.h"
#include "kn/knlang.h"
}

%union {
  xof_vma integer;
  struct {
    xof_vma integer;
    char *str;
  } bigint;
  fill_type *fill;
  char *name;
  const char *cname;
  wildcard_spec wildcard;
  wildcard_list *wildcard_list;
  name_list *name_list;
  int token;
  etree_type *etree;
  phdr_info phdr;
  lang_nocrossref *nocrossref;
  lang_output_section_phdr_list *section_phdr;
  xof_elf_version_deps *deflist;
  xof_elf_version_expr *versyms;
  xof_elf_version_tree *versnode;
}

%token <bigint> INT 258
%token <name> NAME 259
%token <name> LNAME 260
%token <token> OREQ 261
%token <token> ANDEQ 262
%token <token> RSHIFTEQ 263
%token <token> LSHIFTEQ 264
%token <token> DIVEQ 265
%token <token> MULTEQ 266
%token <token> MINUSEQ 267
%token <token> PLUSEQ 268
%token <token> OROR 269
%token <token> ANDAND 270
%token <token> NE 271
%token <token> EQ 272
%token <token> GE 273
%token <token> LE 274
%token <token> RSHIFT 275
%token <token> LSHIFT 276
%token <token> UNARY 277
%token <token> END 278
%token <token> ALIGN_K 279
%token <token> BLOCK 280
%token <token> BIND 281
%token <token> QUAD 282
%token <token> SQUAD 283
%token <token> LONG 284
%token <token> SHORT 285
%token <token> BYTE 286
%token <token> SECTIONS 287
%token <token> PHDRS 288
%token <token> INSERT_K 289
%token <token> AFTER 290
%token <token> BEFORE 291
%token <token> DATA_SEGMENT_ALIGN 292
%token <token> DATA_SEGMENT_RELRO_END 293
%token <token> DATA_SEGMENT_END 294
%token <token> SORT_BY_NAME 295
%token <token> SORT_BY_ALIGNMENT 296
%token <token> SIZEOF_HEADERS 297
%token <token> OUTPUT_FORMAT 298
%token <token> FORCE_COMMON_ALLOCATION 299
%token <token> OUTPUT_ARCH 300
%token <token> INHIBIT_COMMON_ALLOCATION 301
%token <token> SEGMENT_START 302
%token <token> INCLUDE 303
%token <token> MEMORY 304
%token <token> REGION_ALIAS 305
%token <token> NOLOAD 306
%token <token> DSECT 307
%token <token> COPY 308
%token <token> INFO 309
%token <token> OVERLAY 310
%token <token> DEFINED 311
%token <token> TARGET_K 312
%token <token> SEARCH_DIR 313
%token <token> MAP 314
%token <token> ENTRY 315
%token <token> NEXT 316
%token <token> SIZEOF 317
%token <token> ALIGNOF 318
%token <token> ADDR 319
%token <token> LOADADDR 320
%token <token> MAX_K 321
%token <token> MIN_K 322
%token <token> STARTUP 323
%token <token> HLL 324
%token <token> SYSLIB 325
%token <token> FLOAT 326
%token <token> NOFLOAT 327
%token <token> NOCROSSREFS 328
%token <token> ORIGIN 329
%token <token> FILL 330
%token <token> LENGTH 331
%token <token> CREATE_OBJECT_SYMBOLS 332
%token <token> INPUT 333
%token <token> GROUP 334
%token <token> OUTPUT 335
%token <token> CONSTRUCTORS 336
%token <token> ALIGNMOD 337
%token <token> AT 338
%token <token> SUBALIGN 339
%token <token> PROVIDE 340
%token <token> PROVIDE_HIDDEN 341
%token <token> AS_NEEDED 342
%token <token> CHIP 343
%token <token> LIST 344
%token <token> SECT 345
%token <token> ABSOLUTE 346
%token <token> LOAD 347
%token <token> NEWLINE 348
%token <token> ENDWORD 349
%token <token> ORDER 350
%token <token> NAMEWORD 351
%token <token> ASSERT_K 352
%token <token> FORMAT 353
%token <token> PUBLIC 354
%token <token> DEFSYMEND 355
%token <token> BASE 356
%token <token> ALIAS 357
%token <token> TRUNCATE 358
%token <token> REL 359
%token <token> INPUT_SCRIPT 360
%token <token> INPUT_MRI_SCRIPT 361
%token <token> INPUT_DEFSYM 362
%token <token> CASE 363
%token <token> EXTERN 364
%token <token> START 365
%token <name> VERS_TAG 366
%token <name> VERS_IDENTIFIER 367
%token <token> GLOBAL 368
%token <token> LOCAL 369
%token <token> VERSIONK 370
%token <token> INPUT_VERSION_SCRIPT 371
%token <token> KEEP 372
%token <token> ONLY_IF_RO 373
%token <token> ONLY_IF_RW 374
%token <token> SPECIAL 375
%token <token> EXCLUDE_FILE 376
%token <token> CONSTANT 377
%token <token> INPUT_DYNAMIC_LIST 378

%right <token> '?' ':'
%left OROR
%left ANDAND
%left <token> '|'
%left <token> '^'
%left <token> '&'
%left EQ NE
%left '<' '>' LE GE
%left LSHIFT RSHIFT
%left <token> '+' '-'
%left <token> '*' '/' '%'
%precedence UNARY

%type <etree> exp opt_exp_with_type mustbe_exp opt_at opt_align opt_subalign
%type <etree> opt_exp_without_type phdr_type phdr_val
%type <fill> fill_opt fill_exp
%type <name> memspec_opt memspec_at_opt
%type <cname> wildcard_name
%type <wildcard> wildcard_spec
%type <wildcard_list> file_NAME_list
%type <name_list> exclude_name_list
%type <integer> sect_constraint opt_nocrossrefs
%type <token> assign_op length
%type <name> filename
%type <phdr> phdr_qualifiers
%type <nocrossref> nocrossref_list
%type <section_phdr> phdr_opt
%type <deflist> verdep
%type <versyms> vers_defns
%type <versnode> vers_tag

%start file

%%

file:
    INPUT_SCRIPT script_file
  | INPUT_MRI_SCRIPT mri_script_file
  | INPUT_VERSION_SCRIPT version_script_file
  | INPUT_DYNAMIC_LIST dynamic_list_file
  | INPUT_DEFSYM defsym_expr
  ;

filename: NAME { $$ = $1; } ;

defsym_expr:
    { knlex_defsym(); }
    NAME '=' exp
    {
      knlex_popstate();
      lang_add_assignment(exp_assop('=', keep($2), $4));
    }
  ;

/* ---- Command scripts */

script_file:
    { knlex_both(); }
    ifile_list
    { knlex_popstate(); }
  ;

ifile_list:
    ifile_list ifile_p1
  | %empty
  ;

ifile_p1:
    memory
  | sections
  | phdrs
  | startup
  | high_level_library
  | low_level_library
  | floating_point_support
  | statement_anywhere
  | version
  | ';'
  | TARGET_K '(' NAME ')' { lang_add_target(keep($3)); }
  | SEARCH_DIR '(' filename ')' { knfile_add_library_path($3, false); free($3); }
  | OUTPUT '(' filename ')' { lang_add_output(keep($3), 1); }
  | OUTPUT_FORMAT '(' NAME ')' { lang_add_output_format(keep($3), nullptr, nullptr, 1); }
  | OUTPUT_FORMAT '(' NAME ',' NAME ',' NAME ')' {
      lang_add_output_format(keep($3), keep($5), keep($7), 1);
    }
  | OUTPUT_ARCH '(' NAME ')' { knfile_set_output_arch(keep($3), xof_arch_unknown); }
  | FORCE_COMMON_ALLOCATION { command_line.force_common_definition = true; }
  | INHIBIT_COMMON_ALLOCATION { command_line.inhibit_common_definition = true; }
  | INPUT '(' input_list ')'
  | GROUP { lang_enter_group(); } '(' input_list ')' { lang_leave_group(); }
  | MAP '(' filename ')' { lang_add_map($3); free($3); }
  | INCLUDE filename
      { knlex_script(); knfile_open_included_file(keep($2)); }
    ifile_list END
      { knlex_popstate(); }
  | NOCROSSREFS '(' nocrossref_list ')' { lang_add_nocrossref($3); }
  | EXTERN '(' { knlex_expression(); } extern_name_list { knlex_popstate(); } ')'
  | INSERT_K AFTER NAME { lang_add_insert(keep($3), 0); }
  | INSERT_K BEFORE NAME { lang_add_insert(keep($3), 1); }
  | REGION_ALIAS '(' NAME ',' NAME ')' { lang_memory_region_alias($3, $5); free($3); free($5); }
  ;

input_list:
    NAME { add_input_file($1, lang_input_file_is_search_file_enum); }
  | input_list ',' NAME { add_input_file($3, lang_input_file_is_search_file_enum); }
  | input_list NAME { add_input_file($2, lang_input_file_is_search_file_enum); }
  | LNAME { add_input_file(keep($1), lang_input_file_is_l_enum); }
  | input_list ',' LNAME { add_input_file(keep($3), lang_input_file_is_l_enum); }
  | input_list LNAME { add_input_file(keep($2), lang_input_file_is_l_enum); }
  | AS_NEEDED '('
      { $<integer>$ = add_DT_NEEDED_for_regular; add_DT_NEEDED_for_regular = true; }
    input_list ')'
      { add_DT_NEEDED_for_regular = $<integer>3; }
  | input_list ',' AS_NEEDED '('
      { $<integer>$ = add_DT_NEEDED_for_regular; add_DT_NEEDED_for_regular = true; }
    input_list ')'
      { add_DT_NEEDED_for_regular = $<integer>5; }
  | input_list AS_NEEDED '('
      { $<integer>$ = add_DT_NEEDED_for_regular; add_DT_NEEDED_for_regular = true; }
    input_list ')'
      { add_DT_NEEDED_for_regular = $<integer>4; }
  ;

nocrossref_list:
    %empty { $$ = nullptr; }
  | NAME nocrossref_list
    {
      auto *n = static_cast<lang_nocrossref *>(xmalloc(sizeof(lang_nocrossref)));
      n->name = $1;
      n->next = $2;
      $$ = n;
    }
  | NAME ',' nocrossref_list
    {
      auto *n = static_cast<lang_nocrossref *>(xmalloc(sizeof(lang_nocrossref)));
      n->name = $1;
      n->next = $3;
      $$ = n;
    }
  ;

extern_name_list:
    NAME { knlang_add_undef($1); free($1); }
  | extern_name_list NAME { knlang_add_undef($2); free($2); }
  | extern_name_list ',' NAME { knlang_add_undef($3); free($3); }
  ;

startup: STARTUP '(' filename ')' { lang_startup(keep($3)); } ;

high_level_library:
    HLL '(' high_level_library_NAME_list ')'
  | HLL '(' ')' { knemul_hll(nullptr); }
  ;

high_level_library_NAME_list:
    high_level_library_NAME_list opt_comma filename { knemul_hll(keep($3)); }
  | filename { knemul_hll(keep($1)); }
  ;

low_level_library:
    SYSLIB '(' low_level_library_NAME_list ')'
  ;

low_level_library_NAME_list:
    low_level_library_NAME_list opt_comma filename { knemul_syslib(keep($3)); }
  | %empty
  ;

floating_point_support:
    FLOAT { lang_float(true); }
  | NOFLOAT { lang_float(false); }
  ;

statement_anywhere:
    ENTRY '(' NAME ')' { lang_add_entry(keep($3), false); }
  | assignment end
  | ASSERT_K { knlex_expression(); } '(' exp ',' NAME ')'
    {
      knlex_popstate();
      lang_add_assignment(exp_assert($4, keep($6)));
    }
  ;

end: ';' | ',' ;

opt_comma: ',' | %empty ;

assignment:
    NAME '=' mustbe_exp { lang_add_assignment(exp_assop('=', keep($1), $3)); }
  | NAME assign_op mustbe_exp
    {
      const char *name = keep($1);
      lang_add_assignment(exp_assop('=', name, exp_binop($2, exp_nameop(NAME, name), $3)));
    }
  | PROVIDE '(' NAME '=' mustbe_exp ')'
    {
      lang_add_assignment(exp_provide(keep($3), $5, false));
    }
  | PROVIDE_HIDDEN '(' NAME '=' mustbe_exp ')'
    {
      lang_add_assignment(exp_provide(keep($3), $5, true));
    }
  ;

assign_op:
    PLUSEQ { $$ = '+'; }
  | MINUSEQ { $$ = '-'; }
  | MULTEQ { $$ = '*'; }
  | DIVEQ { $$ = '/'; }
  | LSHIFTEQ { $$ = LSHIFT; }
  | RSHIFTEQ { $$ = RSHIFT; }
  | ANDEQ { $$ = '&'; }
  | OREQ { $$ = '|'; }
  ;

/* ---- SECTIONS */

sections:
    SECTIONS '{' sec_or_group_p1 '}'
  ;

sec_or_group_p1:
    sec_or_group_p1 section
  | sec_or_group_p1 statement_anywhere
  | %empty
  ;

section:
    NAME { knlex_expression(); }
    opt_exp_with_type opt_at opt_align opt_subalign
      { knlex_popstate(); knlex_script(); }
    sect_constraint '{'
      {
        lang_enter_output_section_statement(keep($1), $3, sectype, $5, $6, $4,
                                            static_cast<int>($8));
      }
    statement_list_opt '}'
      { knlex_popstate(); knlex_expression(); }
    memspec_opt memspec_at_opt phdr_opt fill_opt
      {
        knlex_popstate();
        lang_leave_output_section_statement($17, $14, $16, $15);
      }
    opt_comma
  | OVERLAY { knlex_expression(); }
    opt_exp_without_type opt_nocrossrefs opt_at opt_subalign
      { knlex_popstate(); knlex_script(); }
    '{'
      { lang_enter_overlay($3, $6); }
    overlay_section '}'
      { knlex_popstate(); knlex_expression(); }
    memspec_opt memspec_at_opt phdr_opt fill_opt
      {
        knlex_popstate();
        lang_leave_overlay($5, static_cast<int>($4), $16, $13, $15, $14);
      }
    opt_comma
  | GROUP { knlex_expression(); }
    opt_exp_with_type
      {
        knlex_popstate();
        // Without an address the group places nothing: no assignment to ".".
        if ($3 != nullptr)
          lang_add_assignment(exp_assop('=', ".", $3));
      }
    '{' sec_or_group_p1 '}'
  | INCLUDE filename
      { knlex_script(); knfile_open_included_file(keep($2)); }
    sec_or_group_p1 END
      { knlex_popstate(); }
  ;

type:
    NOLOAD { sectype = noload_section; }
  | DSECT { sectype = noalloc_section; }
  | COPY { sectype = noalloc_section; }
  | INFO { sectype = noalloc_section; }
  | OVERLAY { sectype = noalloc_section; }
  ;

atype:
    '(' type ')'
  | %empty { sectype = normal_section; }
  | '(' ')' { sectype = normal_section; }
  ;

opt_exp_with_type:
    exp atype ':' { $$ = $1; }
  | atype ':' { $$ = nullptr; }
  | BIND '(' exp ')' atype ':' { $$ = $3; }
  | BIND '(' exp ')' BLOCK '(' exp ')' atype ':' { $$ = $3; }
  ;

opt_exp_without_type:
    exp ':' { $$ = $1; }
  | ':' { $$ = nullptr; }
  ;

opt_at:
    AT '(' exp ')' { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

opt_align:
    ALIGN_K '(' exp ')' { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

opt_subalign:
    SUBALIGN '(' exp ')' { $$ = $3; }
  | %empty { $$ = nullptr; }
  ;

sect_constraint:
    ONLY_IF_RO { $$ = ONLY_IF_RO; }
  | ONLY_IF_RW { $$ = ONLY_IF_RW; }
  | SPECIAL { $$ = SPECIAL; }
  | %empty { $$ = 0; }
  ;

opt_nocrossrefs:
    NOCROSSREFS { $$ = 1; }
  | %empty { $$ = 0; }
  ;

memspec_opt:
    '>' NAME { $$ = const_cast<char *>(keep($2)); }
  | %empty { $$ = const_cast<char *>(default_memory_region); }
  ;

memspec_at_opt:
    AT '>' NAME { $$ = const_cast<char *>(keep($3)); }
  | %empty { $$ = nullptr; }
  ;

phdr_opt:
    %empty { $$ = nullptr; }
  | phdr_opt ':' NAME
    {
      // Sections that name no segment share the list of the one before, so
      // the list lives in statement memory with the statements.
      auto *n = static_cast<lang_output_section_phdr_list *>(
          stat_alloc(sizeof(lang_output_section_phdr_list)));
      n->name = keep($3);
      n->used = false;
      n->next = $1;
      $$ = n;
    }
  ;

fill_opt:
    '=' fill_exp { $$ = $2; }
  | %empty { $$ = nullptr; }
  ;

fill_exp:
    mustbe_exp { $$ = exp_get_fill($1, nullptr, "fill value"); }
  ;

overlay_section:
    %empty
  | overlay_section NAME
      { knlex_script(); lang_enter_overlay_section(keep($2)); }
    '{' statement_list_opt '}'
      { knlex_popstate(); knlex_expression(); }
    phdr_opt fill_opt
      {
        knlex_popstate();
        lang_leave_overlay_section($9, $8);
      }
    opt_comma
  ;

/* ---- Statements inside output sections */

statement_list_opt:
    statement_list
  | %empty
  ;

statement_list:
    statement_list statement
  | statement
  ;

statement:
    assignment end
  | CREATE_OBJECT_SYMBOLS { lang_add_attribute(lang_object_symbols_statement_enum); }
  | ';'
  | CONSTRUCTORS { lang_add_attribute(lang_constructors_statement_enum); }
  | SORT_BY_NAME '(' CONSTRUCTORS ')'
    {
      constructors_sorted = true;
      lang_add_attribute(lang_constructors_statement_enum);
    }
  | input_section_spec
  | length '(' mustbe_exp ')' { lang_add_data($1, $3); }
  | FILL '(' fill_exp ')' { lang_add_fill($3); }
  | ASSERT_K { knlex_expression(); } '(' exp ',' NAME ')' { knlex_popstate(); } end
    {
      lang_add_assignment(exp_assert($4, keep($6)));
    }
  | INCLUDE filename
      { knlex_script(); knfile_open_included_file(keep($2)); }
    statement_list_opt END
      { knlex_popstate(); }
  ;

length:
    QUAD { $$ = $1; }
  | SQUAD { $$ = $1; }
  | LONG { $$ = $1; }
  | SHORT { $$ = $1; }
  | BYTE { $$ = $1; }
  ;

input_section_spec:
    input_section_spec_no_keep
  | KEEP '(' { kngram_had_keep = true; }
    input_section_spec_no_keep ')'
      { kngram_had_keep = false; }
  ;

input_section_spec_no_keep:
    NAME
    {
      wildcard_spec tmp = make_spec($1, nullptr, none);
      lang_add_wild(&tmp, nullptr, kngram_had_keep);
    }
  | '[' file_NAME_list ']' { lang_add_wild(nullptr, $2, kngram_had_keep); }
  | wildcard_spec '(' file_NAME_list ')' { lang_add_wild(&$1, $3, kngram_had_keep); }
  ;

file_NAME_list:
    file_NAME_list opt_comma wildcard_spec { $$ = new_wildcard_list($1, $3); }
  | wildcard_spec { $$ = new_wildcard_list(nullptr, $1); }
  ;

wildcard_name:
    NAME { $$ = $1; }
  | '*' { $$ = "*"; }
  | '?' { $$ = "?"; }
  ;

wildcard_spec:
    wildcard_name { $$ = make_spec($1, nullptr, none); }
  | EXCLUDE_FILE '(' exclude_name_list ')' wildcard_name { $$ = make_spec($5, $3, none); }
  | SORT_BY_NAME '(' wildcard_name ')' { $$ = make_spec($3, nullptr, by_name); }
  | SORT_BY_ALIGNMENT '(' wildcard_name ')' { $$ = make_spec($3, nullptr, by_alignment); }
  | SORT_BY_NAME '(' SORT_BY_ALIGNMENT '(' wildcard_name ')' ')'
    {
      $$ = make_spec($5, nullptr, by_name_alignment);
    }
  | SORT_BY_NAME '(' SORT_BY_NAME '(' wildcard_name ')' ')'
    {
      $$ = make_spec($5, nullptr, by_name);
    }
  | SORT_BY_ALIGNMENT '(' SORT_BY_NAME '(' wildcard_name ')' ')'
    {
      $$ = make_spec($5, nullptr, by_alignment_name);
    }
  | SORT_BY_ALIGNMENT '(' SORT_BY_ALIGNMENT '(' wildcard_name ')' ')'
    {
      $$ = make_spec($5, nullptr, by_alignment);
    }
  | SORT_BY_NAME '(' EXCLUDE_FILE '(' exclude_name_list ')' wildcard_name ')'
    {
      $$ = make_spec($7, $5, by_name);
    }
  ;

exclude_name_list:
    exclude_name_list wildcard_name
    {
      auto *n = static_cast<name_list *>(xmalloc(sizeof(name_list)));
      n->name = $2;
      n->next = $1;
      $$ = n;
    }
  | wildcard_name
    {
      auto *n = static_cast<name_list *>(xmalloc(sizeof(name_list)));
      n->name = $1;
      n->next = nullptr;
      $$ = n;
    }
  ;

/* ---- MRI scripts */

mri_script_file:
    {
      knlex_mri_script();
      push_error_name("MRI style script");
    }
    mri_script_lines
    {
      knlex_popstate();
      pop_error_name();
      mri_draw_tree();
    }
  ;

mri_script_lines:
    mri_script_lines mri_script_command NEWLINE
  | %empty
  ;

mri_script_command:
    CHIP exp
  | CHIP exp ',' exp
  | NAME { einfo("%P%F: unrecognised keyword in MRI style script '%s'\n", $1); }
  | LIST { config.map_filename = "-"; }
  | ORDER ordernamelist
  | ENDWORD
  | PUBLIC NAME '=' exp { mri_public(keep($2), $4); }
  | PUBLIC NAME ',' exp { mri_public(keep($2), $4); }
  | PUBLIC NAME exp { mri_public(keep($2), $3); }
  | FORMAT NAME { mri_format($2); free($2); }
  | SECT NAME ',' exp { mri_output_section(keep($2), $4); }
  | SECT NAME exp { mri_output_section(keep($2), $3); }
  | SECT NAME '=' exp { mri_output_section(keep($2), $4); }
  | ALIGN_K NAME '=' exp { mri_align(keep($2), $4); }
  | ALIGN_K NAME ',' exp { mri_align(keep($2), $4); }
  | ALIGNMOD NAME '=' exp { mri_alignmod(keep($2), $4); }
  | ALIGNMOD NAME ',' exp { mri_alignmod(keep($2), $4); }
  | ABSOLUTE mri_abs_name_list
  | LOAD mri_load_name_list
  | NAMEWORD NAME { mri_name(keep($2)); }
  | ALIAS NAME ',' NAME { mri_alias(keep($2), keep($4), 0); }
  | ALIAS NAME ',' INT
    {
      mri_alias(keep($2), nullptr, static_cast<int>(static_cast<uint32_t>($4.integer)));
      free($4.str);
    }
  | BASE exp { mri_base($2); }
  | TRUNCATE INT
    {
      mri_truncate(static_cast<unsigned int>($2.integer));
      free($2.str);
    }
  | CASE casesymlist
  | EXTERN extern_name_list
  | INCLUDE filename
      { knlex_mri_script(); knfile_open_included_file(keep($2)); }
    mri_script_lines END
      { knlex_popstate(); }
  | START NAME { lang_add_entry(keep($2), false); }
  | %empty
  ;

ordernamelist:
    ordernamelist ',' NAME { mri_order(keep($3)); }
  | ordernamelist NAME { mri_order(keep($2)); }
  | %empty
  ;

mri_load_name_list:
    NAME { mri_load(keep($1)); }
  | mri_load_name_list ',' NAME { mri_load(keep($3)); }
  ;

mri_abs_name_list:
    NAME { mri_only_load(keep($1)); }
  | mri_abs_name_list ',' NAME { mri_only_load(keep($3)); }
  ;

casesymlist:
    %empty
  | NAME { free($1); }
  | casesymlist ',' NAME { free($3); }
  ;

/* ---- Expressions */

mustbe_exp:
    { knlex_expression(); }
    exp
    { knlex_popstate(); $$ = $2; }
  ;

exp:
    '-' exp %prec UNARY { $$ = exp_unop('-', $2); }
  | '(' exp ')' { $$ = $2; }
  | NEXT '(' exp ')' %prec UNARY { $$ = exp_unop(NEXT, $3); }
  | '!' exp %prec UNARY { $$ = exp_unop('!', $2); }
  | '+' exp %prec UNARY { $$ = $2; }
  | '~' exp %prec UNARY { $$ = exp_unop('~', $2); }
  | exp '*' exp { $$ = exp_binop('*', $1, $3); }
  | exp '/' exp { $$ = exp_binop('/', $1, $3); }
  | exp '%' exp { $$ = exp_binop('%', $1, $3); }
  | exp '+' exp { $$ = exp_binop('+', $1, $3); }
  | exp '-' exp { $$ = exp_binop('-', $1, $3); }
  | exp LSHIFT exp { $$ = exp_binop(LSHIFT, $1, $3); }
  | exp RSHIFT exp { $$ = exp_binop(RSHIFT, $1, $3); }
  | exp EQ exp { $$ = exp_binop(EQ, $1, $3); }
  | exp NE exp { $$ = exp_binop(NE, $1, $3); }
  | exp LE exp { $$ = exp_binop(LE, $1, $3); }
  | exp GE exp { $$ = exp_binop(GE, $1, $3); }
  | exp '<' exp { $$ = exp_binop('<', $1, $3); }
  | exp '>' exp { $$ = exp_binop('>', $1, $3); }
  | exp '&' exp { $$ = exp_binop('&', $1, $3); }
  | exp '^' exp { $$ = exp_binop('^', $1, $3); }
  | exp '|' exp { $$ = exp_binop('|', $1, $3); }
  | exp '?' exp ':' exp { $$ = exp_trinop('?', $1, $3, $5); }
  | exp ANDAND exp { $$ = exp_binop(ANDAND, $1, $3); }
  | exp OROR exp { $$ = exp_binop(OROR, $1, $3); }
  | DEFINED '(' NAME ')' { $$ = exp_nameop(DEFINED, keep($3)); }
  | INT { $$ = exp_bigintop($1.integer, $1.str); }
  | SIZEOF_HEADERS { $$ = exp_nameop(SIZEOF_HEADERS, nullptr); }
  | ALIGNOF '(' NAME ')' { $$ = exp_nameop(ALIGNOF, keep($3)); }
  | SIZEOF '(' NAME ')' { $$ = exp_nameop(SIZEOF, keep($3)); }
  | ADDR '(' NAME ')' { $$ = exp_nameop(ADDR, keep($3)); }
  | LOADADDR '(' NAME ')' { $$ = exp_nameop(LOADADDR, keep($3)); }
  | CONSTANT '(' NAME ')' { $$ = exp_nameop(CONSTANT, keep($3)); }
  | ABSOLUTE '(' exp ')' { $$ = exp_unop(ABSOLUTE, $3); }
  | ALIGN_K '(' exp ')' { $$ = exp_unop(ALIGN_K, $3); }
  | ALIGN_K '(' exp ',' exp ')' { $$ = exp_binop(ALIGN_K, $3, $5); }
  | DATA_SEGMENT_ALIGN '(' exp ',' exp ')' { $$ = exp_binop(DATA_SEGMENT_ALIGN, $3, $5); }
  | DATA_SEGMENT_RELRO_END '(' exp ',' exp ')'
    {
      $$ = exp_binop(DATA_SEGMENT_RELRO_END, $5, $3);
    }
  | DATA_SEGMENT_END '(' exp ')' { $$ = exp_unop(DATA_SEGMENT_END, $3); }
  | SEGMENT_START '(' NAME ',' exp ')'
    {
      $$ = exp_binop(SEGMENT_START, $5, exp_nameop(NAME, keep($3)));
    }
  | BLOCK '(' exp ')' { $$ = exp_unop(ALIGN_K, $3); }
  | NAME { $$ = exp_nameop(NAME, keep($1)); }
  | MAX_K '(' exp ',' exp ')' { $$ = exp_binop(MAX_K, $3, $5); }
  | MIN_K '(' exp ',' exp ')' { $$ = exp_binop(MIN_K, $3, $5); }
  | ASSERT_K '(' exp ',' NAME ')' { $$ = exp_assert($3, keep($5)); }
  | ORIGIN '(' NAME ')' { $$ = exp_nameop(ORIGIN, keep($3)); }
  | LENGTH '(' NAME ')' { $$ = exp_nameop(LENGTH, keep($3)); }
  ;

/* ---- MEMORY */

memory:
    MEMORY '{' memory_spec_list_opt '}'
  ;

memory_spec_list_opt:
    memory_spec_list
  | %empty
  ;

memory_spec_list:
    memory_spec_list opt_comma memory_spec
  | memory_spec
  ;

memory_spec:
    NAME
      {
        region = lang_memory_region_lookup($1, true);
        free($1);
      }
    attributes_opt ':' origin_spec opt_comma length_spec
  | INCLUDE filename
      { knlex_script(); knfile_open_included_file(keep($2)); }
    memory_spec_list_opt END
      { knlex_popstate(); }
  ;

origin_spec:
    ORIGIN '=' mustbe_exp
    {
      region->origin = exp_get_vma($3, 0, "origin");
      region->current = region->origin;
    }
  ;

length_spec:
    LENGTH '=' mustbe_exp { region->length = exp_get_vma($3, ~static_cast<xof_vma>(0), "length"); }
  ;

attributes_opt:
    %empty
  | '(' attributes_list ')'
  ;

attributes_list:
    attributes_string
  | attributes_list attributes_string
  ;

attributes_string:
    NAME { lang_set_flags(region, $1, 0); free($1); }
  | '!' NAME { lang_set_flags(region, $2, 1); free($2); }
  ;

/* ---- PHDRS */

phdrs:
    PHDRS '{' phdr_list '}'
  ;

phdr_list:
    %empty
  | phdr_list phdr
  ;

phdr:
    NAME { knlex_expression(); }
    phdr_type phdr_qualifiers { knlex_popstate(); }
    ';'
    {
      lang_new_phdr($1, $3, $4.filehdr, $4.phdrs, $4.at, $4.flags);
    }
  ;

phdr_type:
    exp { $$ = phdr_type_value($1); }
  ;

phdr_qualifiers:
    %empty { std::memset(&$$, 0, sizeof($$)); }
  | NAME phdr_val phdr_qualifiers
    {
      $$ = $3;
      if (std::strcmp($1, "FILEHDR") == 0 && $2 == nullptr)
        $$.filehdr = true;
      else if (std::strcmp($1, "PHDRS") == 0 && $2 == nullptr)
        $$.phdrs = true;
      else if (std::strcmp($1, "FLAGS") == 0 && $2 != nullptr)
        $$.flags = $2;
      else
        einfo("%X%P:%S: PHDRS syntax error at `%s'\n", $1);
      free($1);
    }
  | AT '(' exp ')' phdr_qualifiers
    {
      $$ = $5;
      $$.at = $3;
    }
  ;

phdr_val:
    %empty { $$ = nullptr; }
  | '(' exp ')' { $$ = $2; }
  ;

/* ---- Dynamic lists */

dynamic_list_file:
    {
      knlex_version_file();
      push_error_name("dynamic list");
    }
    dynamic_list_nodes
    {
      knlex_popstate();
      pop_error_name();
    }
  ;

dynamic_list_nodes:
    dynamic_list_node
  | dynamic_list_nodes dynamic_list_node
  ;

dynamic_list_node:
    '{' dynamic_list_tag '}' ';'
  ;

dynamic_list_tag:
    vers_defns ';' { lang_append_dynamic_list($1); }
  ;

/* ---- Versions */

version_script_file:
    {
      knlex_version_file();
      push_error_name("VERSION script");
    }
    vers_nodes
    {
      knlex_popstate();
      pop_error_name();
    }
  ;

version:
    { knlex_version_script(); }
    VERSIONK '{' vers_nodes '}'
    { knlex_popstate(); }
  ;

vers_nodes:
    vers_node
  | vers_nodes vers_node
  ;

vers_node:
    '{' vers_tag '}' ';' { register_vers_node(nullptr, $2, nullptr); }
  | VERS_TAG '{' vers_tag '}' ';' { register_vers_node($1, $3, nullptr); }
  | VERS_TAG '{' vers_tag '}' verdep ';' { register_vers_node($1, $3, $5); }
  ;

verdep:
    VERS_TAG { $$ = lang_add_vers_depend(nullptr, $1); free($1); }
  | verdep VERS_TAG { $$ = lang_add_vers_depend($1, $2); free($2); }
  ;

vers_tag:
    %empty { $$ = lang_new_vers_node(nullptr, nullptr); }
  | vers_defns ';' { $$ = lang_new_vers_node($1, nullptr); }
  | GLOBAL ':' vers_defns ';' { $$ = lang_new_vers_node($3, nullptr); }
  | LOCAL ':' vers_defns ';' { $$ = lang_new_vers_node(nullptr, $3); }
  | GLOBAL ':' vers_defns ';' LOCAL ':' vers_defns ';' { $$ = lang_new_vers_node($3, $7); }
  ;

vers_defns:
    VERS_IDENTIFIER { $$ = vers_pattern(nullptr, $1, false); }
  | NAME { $$ = vers_pattern(nullptr, $1, true); }
  | vers_defns ';' VERS_IDENTIFIER { $$ = vers_pattern($1, $3, false); }
  | vers_defns ';' NAME { $$ = vers_pattern($1, $3, true); }
  | vers_defns ';' EXTERN NAME '{'
      {
        $<cname>$ = kngram_vers_current_lang;
        kngram_vers_current_lang = $4;
      }
    vers_defns opt_semicolon '}'
      {
        // The block's patterns come first, then those written before it.
        xof_elf_version_expr *pat = $7;
        while (pat->next != nullptr)
          pat = pat->next;
        pat->next = $1;
        $$ = $7;
        free(const_cast<char *>(kngram_vers_current_lang));
        kngram_vers_current_lang = $<cname>6;
      }
  | EXTERN NAME '{'
      {
        $<cname>$ = kngram_vers_current_lang;
        kngram_vers_current_lang = $2;
      }
    vers_defns opt_semicolon '}'
      {
        $$ = $5;
        free(const_cast<char *>(kngram_vers_current_lang));
        kngram_vers_current_lang = $<cname>4;
      }
  | GLOBAL { $$ = lang_new_vers_pattern(nullptr, "global", kngram_vers_current_lang, false); }
  | vers_defns ';' GLOBAL
    {
      $$ = lang_new_vers_pattern($1, "global", kngram_vers_current_lang, false);
    }
  | LOCAL { $$ = lang_new_vers_pattern(nullptr, "local", kngram_vers_current_lang, false); }
  | vers_defns ';' LOCAL
    {
      $$ = lang_new_vers_pattern($1, "local", kngram_vers_current_lang, false);
    }
  | EXTERN { $$ = lang_new_vers_pattern(nullptr, "extern", kngram_vers_current_lang, false); }
  | vers_defns ';' EXTERN
    {
      $$ = lang_new_vers_pattern($1, "extern", kngram_vers_current_lang, false);
    }
  ;

opt_semicolon:
    %empty
  | ';'
  ;

%%

void kngram_reset(void) {
  error_index = 0;
  pattern_texts.clear();
  kngram_had_keep = false;
  kngram_vers_current_lang = nullptr;
}

void yyerror(const char *message) {
  if (knfile_assumed_script)
    einfo("%P:%s: file format not recognized; treating as linker script\n",
          knfile_input_filename);
  if (error_index > 0 && error_index < ERROR_NAME_MAX)
    einfo("%P%F:%S: %s in %s\n", message, error_names[error_index - 1]);
  else
    einfo("%P%F:%S: %s\n", message);
}

// The token codes expression nodes use and the parser's own must agree.
static_assert(int(TOK_INT) == int(INT));
static_assert(int(TOK_NAME) == int(NAME));
static_assert(int(TOK_LNAME) == int(LNAME));
static_assert(int(TOK_OREQ) == int(OREQ));
static_assert(int(TOK_ANDEQ) == int(ANDEQ));
static_assert(int(TOK_RSHIFTEQ) == int(RSHIFTEQ));
static_assert(int(TOK_LSHIFTEQ) == int(LSHIFTEQ));
static_assert(int(TOK_DIVEQ) == int(DIVEQ));
static_assert(int(TOK_MULTEQ) == int(MULTEQ));
static_assert(int(TOK_MINUSEQ) == int(MINUSEQ));
static_assert(int(TOK_PLUSEQ) == int(PLUSEQ));
static_assert(int(TOK_OROR) == int(OROR));
static_assert(int(TOK_ANDAND) == int(ANDAND));
static_assert(int(TOK_NE) == int(NE));
static_assert(int(TOK_EQ) == int(EQ));
static_assert(int(TOK_GE) == int(GE));
static_assert(int(TOK_LE) == int(LE));
static_assert(int(TOK_RSHIFT) == int(RSHIFT));
static_assert(int(TOK_LSHIFT) == int(LSHIFT));
static_assert(int(TOK_UNARY) == int(UNARY));
static_assert(int(TOK_END) == int(END));
static_assert(int(TOK_ALIGN_K) == int(ALIGN_K));
static_assert(int(TOK_BLOCK) == int(BLOCK));
static_assert(int(TOK_BIND) == int(BIND));
static_assert(int(TOK_QUAD) == int(QUAD));
static_assert(int(TOK_SQUAD) == int(SQUAD));
static_assert(int(TOK_LONG) == int(LONG));
static_assert(int(TOK_SHORT) == int(SHORT));
static_assert(int(TOK_BYTE) == int(BYTE));
static_assert(int(TOK_SECTIONS) == int(SECTIONS));
static_assert(int(TOK_PHDRS) == int(PHDRS));
static_assert(int(TOK_INSERT_K) == int(INSERT_K));
static_assert(int(TOK_AFTER) == int(AFTER));
static_assert(int(TOK_BEFORE) == int(BEFORE));
static_assert(int(TOK_DATA_SEGMENT_ALIGN) == int(DATA_SEGMENT_ALIGN));
static_assert(int(TOK_DATA_SEGMENT_RELRO_END) == int(DATA_SEGMENT_RELRO_END));
static_assert(int(TOK_DATA_SEGMENT_END) == int(DATA_SEGMENT_END));
static_assert(int(TOK_SORT_BY_NAME) == int(SORT_BY_NAME));
static_assert(int(TOK_SORT_BY_ALIGNMENT) == int(SORT_BY_ALIGNMENT));
static_assert(int(TOK_SIZEOF_HEADERS) == int(SIZEOF_HEADERS));
static_assert(int(TOK_OUTPUT_FORMAT) == int(OUTPUT_FORMAT));
static_assert(int(TOK_FORCE_COMMON_ALLOCATION) == int(FORCE_COMMON_ALLOCATION));
static_assert(int(TOK_OUTPUT_ARCH) == int(OUTPUT_ARCH));
static_assert(int(TOK_INHIBIT_COMMON_ALLOCATION) == int(INHIBIT_COMMON_ALLOCATION));
static_assert(int(TOK_SEGMENT_START) == int(SEGMENT_START));
static_assert(int(TOK_INCLUDE) == int(INCLUDE));
static_assert(int(TOK_MEMORY) == int(MEMORY));
static_assert(int(TOK_REGION_ALIAS) == int(REGION_ALIAS));
static_assert(int(TOK_NOLOAD) == int(NOLOAD));
static_assert(int(TOK_DSECT) == int(DSECT));
static_assert(int(TOK_COPY) == int(COPY));
static_assert(int(TOK_INFO) == int(INFO));
static_assert(int(TOK_OVERLAY) == int(OVERLAY));
static_assert(int(TOK_DEFINED) == int(DEFINED));
static_assert(int(TOK_TARGET_K) == int(TARGET_K));
static_assert(int(TOK_SEARCH_DIR) == int(SEARCH_DIR));
static_assert(int(TOK_MAP) == int(MAP));
static_assert(int(TOK_ENTRY) == int(ENTRY));
static_assert(int(TOK_NEXT) == int(NEXT));
static_assert(int(TOK_SIZEOF) == int(SIZEOF));
static_assert(int(TOK_ALIGNOF) == int(ALIGNOF));
static_assert(int(TOK_ADDR) == int(ADDR));
static_assert(int(TOK_LOADADDR) == int(LOADADDR));
static_assert(int(TOK_MAX_K) == int(MAX_K));
static_assert(int(TOK_MIN_K) == int(MIN_K));
static_assert(int(TOK_STARTUP) == int(STARTUP));
static_assert(int(TOK_HLL) == int(HLL));
static_assert(int(TOK_SYSLIB) == int(SYSLIB));
static_assert(int(TOK_FLOAT) == int(FLOAT));
static_assert(int(TOK_NOFLOAT) == int(NOFLOAT));
static_assert(int(TOK_NOCROSSREFS) == int(NOCROSSREFS));
static_assert(int(TOK_ORIGIN) == int(ORIGIN));
static_assert(int(TOK_FILL) == int(FILL));
static_assert(int(TOK_LENGTH) == int(LENGTH));
static_assert(int(TOK_CREATE_OBJECT_SYMBOLS) == int(CREATE_OBJECT_SYMBOLS));
static_assert(int(TOK_INPUT) == int(INPUT));
static_assert(int(TOK_GROUP) == int(GROUP));
static_assert(int(TOK_OUTPUT) == int(OUTPUT));
static_assert(int(TOK_CONSTRUCTORS) == int(CONSTRUCTORS));
static_assert(int(TOK_ALIGNMOD) == int(ALIGNMOD));
static_assert(int(TOK_AT) == int(AT));
static_assert(int(TOK_SUBALIGN) == int(SUBALIGN));
static_assert(int(TOK_PROVIDE) == int(PROVIDE));
static_assert(int(TOK_PROVIDE_HIDDEN) == int(PROVIDE_HIDDEN));
static_assert(int(TOK_AS_NEEDED) == int(AS_NEEDED));
static_assert(int(TOK_CHIP) == int(CHIP));
static_assert(int(TOK_LIST) == int(LIST));
static_assert(int(TOK_SECT) == int(SECT));
static_assert(int(TOK_ABSOLUTE) == int(ABSOLUTE));
static_assert(int(TOK_LOAD) == int(LOAD));
static_assert(int(TOK_NEWLINE) == int(NEWLINE));
static_assert(int(TOK_ENDWORD) == int(ENDWORD));
static_assert(int(TOK_ORDER) == int(ORDER));
static_assert(int(TOK_NAMEWORD) == int(NAMEWORD));
static_assert(int(TOK_ASSERT_K) == int(ASSERT_K));
static_assert(int(TOK_FORMAT) == int(FORMAT));
static_assert(int(TOK_PUBLIC) == int(PUBLIC));
static_assert(int(TOK_DEFSYMEND) == int(DEFSYMEND));
static_assert(int(TOK_BASE) == int(BASE));
static_assert(int(TOK_ALIAS) == int(ALIAS));
static_assert(int(TOK_TRUNCATE) == int(TRUNCATE));
static_assert(int(TOK_REL) == int(REL));
static_assert(int(TOK_INPUT_SCRIPT) == int(INPUT_SCRIPT));
static_assert(int(TOK_INPUT_MRI_SCRIPT) == int(INPUT_MRI_SCRIPT));
static_assert(int(TOK_INPUT_DEFSYM) == int(INPUT_DEFSYM));
static_assert(int(TOK_CASE) == int(CASE));
static_assert(int(TOK_EXTERN) == int(EXTERN));
static_assert(int(TOK_START) == int(START));
static_assert(int(TOK_VERS_TAG) == int(VERS_TAG));
static_assert(int(TOK_VERS_IDENTIFIER) == int(VERS_IDENTIFIER));
static_assert(int(TOK_GLOBAL) == int(GLOBAL));
static_assert(int(TOK_LOCAL) == int(LOCAL));
static_assert(int(TOK_VERSIONK) == int(VERSIONK));
static_assert(int(TOK_INPUT_VERSION_SCRIPT) == int(INPUT_VERSION_SCRIPT));
static_assert(int(TOK_KEEP) == int(KEEP));
static_assert(int(TOK_ONLY_IF_RO) == int(ONLY_IF_RO));
static_assert(int(TOK_ONLY_IF_RW) == int(ONLY_IF_RW));
static_assert(int(TOK_SPECIAL) == int(SPECIAL));
static_assert(int(TOK_EXCLUDE_FILE) == int(EXCLUDE_FILE));
static_assert(int(TOK_CONSTANT) == int(CONSTANT));
static_assert(int(TOK_INPUT_DYNAMIC_LIST) == int(INPUT_DYNAMIC_LIST));
