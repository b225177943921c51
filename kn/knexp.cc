// Expression trees: construction with folding, evaluation in the layout phases,
// operators and their section arithmetic, assignments, DEFINED bookkeeping, the
// getters and the map-file printer.
#include "kn/knexp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kn/kn.h"
#include "kn/knlang.h"
#include "kn/knlex.h"
#include "kn/knmain.h"
#include "kn/knmisc.h"
#include "libostra/xmalloc.h"

// Builds the trees of script expressions and works them out. Operator and name constructors fold
// at once, so a value already known becomes a plain number node. Later evaluation enters through
// exp_fold_tree or exp_fold_tree_no_dot, which set the location counter and section in expld and
// then recurse. Every step leaves its answer in expld.result, where the next one overwrites it, so
// a caller must copy what it still needs. expld.phase limits what may be evaluated. The getters
// turn a result into a number or fill, with a default when it is not valid, and the printer walks
// the same trees without evaluating them.
knexp_control expld = {
    .phase = lang_first_phase_enum,
    .assigning_to_dot = false,
    .result = {},
    .dot = 0,
    .dotp = nullptr,
    .section = xof_abs_section_ptr,
    .dataseg = {},
    .quiet = false,
};
xof_hash_table lang_definedness_table;
// Stamp that lang_update_definedness puts on a tracked symbol. It starts at 0, which leaves -1
// free to mean that no script assignment has been recorded.
int lang_statement_iteration = 0;

// ---- Results

void new_abs(xof_vma value) {
  expld.result.valid_p = true;
  expld.result.section = xof_abs_section_ptr;
  expld.result.value = value;
  expld.result.str = nullptr;
}

// value is an offset from section, not an address; str is non-null only while the result is still
// one literal with its digits.
void new_rel(xof_vma value, char *str, asection *section) {
  expld.result.valid_p = true;
  expld.result.value = value;
  expld.result.str = str;
  expld.result.section = section;
}

// The reverse of make_abs for the current section: with the section at 0x400000, address 0x400010
// is stored as offset 0x10.
void new_rel_from_abs(xof_vma value) {
  expld.result.valid_p = true;
  expld.result.value = value - expld.section->vma;
  expld.result.str = nullptr;
  expld.result.section = expld.section;
}

// Turns the offset in expld.result into an address: 0x10 in a section at 0x400000 becomes
// 0x400010. The null test covers a cleared result, which has no section.
void make_abs(void) {
  if (expld.result.section != nullptr)
    expld.result.value += expld.result.section->vma;
  expld.result.section = xof_abs_section_ptr;
}

// Rounds up to a multiple of n, which need not be a power of two: align_n(10, 6) is 15 / 6 * 6 =
// 12. An n of 0 or 1 leaves the value alone, which also keeps the division away from zero.
xof_vma align_n(xof_vma value, xof_vma n) {
  if (n <= 1)
    return value;
  return ((value + n - 1) / n) * n;
}

namespace {

// Set while the value of a symbol assignment of a relocatable link is
// evaluated outside output sections (see fold_assign_to_symbol).
bool symbol_value_stays_relative = false;

// Zeroing makes the result invalid and also leaves its section null and its value 0.
void clear_result(void) { memset(&expld.result, 0, sizeof expld.result); }

xof_link_hash_table *link_hash(void) {
  // Symbols exist only once the output file (and with it the table) is open.
  if (link_info.hash == nullptr)
    kn_abort("knexp", __LINE__, "link_hash");
  return link_info.hash;
}

// Copies just the bytes of the record in use, so a node may be read only through the union member
// its class names. The copy is shallow: children are shared, not duplicated.
etree_type *node_copy(const etree_type *node, size_t size) {
  auto *n = static_cast<etree_type *>(stat_alloc(size));
  memcpy(static_cast<void *>(n), node, size);
  return n;
}

// Folds a node built on the stack: a plain number when its value is known now,
// else a copy in statement memory.
etree_type *fold_or_keep(etree_type *node, size_t size) {
  // This resets dot, dotp and section in expld, so building a node disturbs an evaluation in
  // progress.
  exp_fold_tree_no_dot(node);
  // Only the number survives here, not its section or digits. `4 * 2` becomes a node for 8, which
  // later counts as an offset in whatever section is current when it is evaluated.
  if (expld.result.valid_p)
    return exp_intop(expld.result.value);
  return node_copy(node, size);
}

void node_init(etree_type *n, int code, unsigned int line, node_tree_enum cls) {
  memset(static_cast<void *>(n), 0, sizeof *n);
  n->type.node_code = code;
  n->type.lineno = line;
  n->type.node_class = cls;
}

// An operator takes the line of its operand, where the expression began; the lexer may have moved
// on by the time the node is built.
unsigned int line_of(const etree_type *tree) {
  return tree != nullptr ? tree->type.lineno : lineno;
}

// ---- Evaluation by class

void fold_unary(etree_type *tree) {
  exp_fold_tree_1(tree->unary.child);
  if (!expld.result.valid_p)
    return;
  switch (tree->type.node_code) {
  case '-':
    // Negation, complement and logical not work on the full address, so the section's start is
    // added first and the result no longer belongs to a section.
    make_abs();
    expld.result.value = -expld.result.value;
    break;
  case '~':
    make_abs();
    expld.result.value = ~expld.result.value;
    break;
  case '!':
    make_abs();
    expld.result.value = expld.result.value == 0 ? 1 : 0;
    break;
  case ALIGN_K:
  case NEXT:
  case ABSOLUTE:
  case DATA_SEGMENT_END:
    fold_unary_function(tree);
    break;
  default:
    info_assert("knexp", __LINE__);
    break;
  }
}

void fold_binary(etree_type *tree) {
  int code = tree->type.node_code;
  exp_fold_tree_1(tree->binary.lhs);
  // With a valid first operand fold_segment_start takes over before the second is folded here. An
  // invalid one falls through and makes the whole node invalid below.
  if (code == SEGMENT_START && expld.result.valid_p) {
    fold_segment_start(tree);
    return;
  }

  // Folding the right side overwrites expld.result, so the left value has to be saved first. Both
  // sides are evaluated even for && and ||, and one invalid side makes the result invalid.
  etree_value_type lhs = expld.result;
  exp_fold_tree_1(tree->binary.rhs);
  expld.result.valid_p = expld.result.valid_p && lhs.valid_p;
  if (!expld.result.valid_p)
    return;

  asection *abs = xof_abs_section_ptr;
  // Outside output sections results normally become absolute; the flag suspends that for symbol
  // assignments of a relocatable link.
  bool keeps_section = expld.section != abs || symbol_value_stays_relative;
  if (keeps_section && lhs.section == abs && code == '+') {
    // A number plus an address stays relative to the address's section.
    expld.result.value = lhs.value + expld.result.value;
    expld.result.str = nullptr;
    return;
  }
  if (keeps_section && expld.result.section == abs && (code == '+' || code == '-')) {
    // An address plus or minus a number stays in the address's section: offset 0x10 plus absolute
    // 4 gives offset 0x14 there.
    expld.result.section = lhs.section;
  } else if (lhs.section != expld.result.section || expld.section == abs) {
    // Operands of different sections have no common base, so both become addresses. Offset 0x10 at
    // 0x1000 and offset 0x8 at 0x2000 enter the operator as 0x1010 and 0x2008. Two operands of one
    // output section skip this and are combined as offsets.
    make_abs();
    lhs.value += lhs.section->vma;
  }
  // The digits describe a single literal; left in place, they would make exp_get_fill use them
  // instead of the computed value.
  expld.result.str = nullptr;

  xof_vma l = lhs.value;
  // r refers to the stored result, so each case below writes its answer straight into
  // expld.result.
  xof_vma &r = expld.result.value;
  switch (code) {
  case '+':
    r = l + r;
    break;
  case '-':
    r = l - r;
    break;
  case '*':
    r = l * r;
    break;
  case '/':
  case '%':
    if (r == 0) {
      // The marking pass may see divisors that sizing has not yet given a value.
      if (expld.phase != lang_mark_phase_enum)
        einfo(code == '/' ? "%F%S / by zero\n" : "%F%S %% by zero\n");
    } else {
      // Division is signed although values are stored unsigned, so -8 / 2 gives -4. The
      // comparisons further down work on the stored type.
      auto sl = static_cast<xof_signed_vma>(l);
      auto sr = static_cast<xof_signed_vma>(r);
      if (sl == INT64_MIN && sr == -1)
        r = code == '/' ? l : 0; // wraps instead of trapping
      else
        r = static_cast<xof_vma>(code == '/' ? sl / sr : sl % sr);
    }
    break;
  case LSHIFT:
    // Shifting by the full width or more is undefined in C++, so only the low six bits of the
    // count are used: a shift by 65 acts as a shift by 1.
    r = l << (r & 63);
    break;
  case RSHIFT:
    r = l >> (r & 63);
    break;
  case EQ:
    r = l == r;
    break;
  case NE:
    r = l != r;
    break;
  case '<':
    r = l < r;
    break;
  case '>':
    r = l > r;
    break;
  case LE:
    r = l <= r;
    break;
  case GE:
    r = l >= r;
    break;
  case '&':
    r = l & r;
    break;
  case '|':
    r = l | r;
    break;
  case '^':
    r = l ^ r;
    break;
  case ANDAND:
    r = l != 0 && r != 0;
    break;
  case OROR:
    r = l != 0 || r != 0;
    break;
  case MAX_K:
  case MIN_K:
  case ALIGN_K:
  case DATA_SEGMENT_ALIGN:
  case DATA_SEGMENT_RELRO_END:
    // The builtin gets the left value as adjusted above and finds the right one in expld.result,
    // where it also leaves its answer.
    fold_binary_function(tree, lhs);
    break;
  default:
    info_assert("knexp", __LINE__);
    break;
  }
}

void fold_trinary(etree_type *tree) {
  // Only the chosen branch is evaluated, so the other may hold an unknown symbol or a division by
  // zero without effect. An invalid condition leaves the result invalid.
  exp_fold_tree_1(tree->trinary.cond);
  if (expld.result.valid_p)
    exp_fold_tree_1(expld.result.value != 0 ? tree->trinary.lhs : tree->trinary.rhs);
}

void fold_assign_to_dot(etree_type *tree) {
  if (tree->type.node_class == etree_provide || tree->type.node_class == etree_provided)
    einfo("%F%S can not PROVIDE assignment to location counter\n");

  // The counter moves in the marking and allocating phases; in the final phase it moves only
  // outside output sections. In other cases the source is not even evaluated.
  if (!(expld.phase == lang_mark_phase_enum || expld.phase == lang_allocating_phase_enum ||
        (expld.phase == lang_final_phase_enum && expld.section == xof_abs_section_ptr))) {
    clear_result();
    return;
  }

  // Raised just for the source expression, so that builtins folded within it can tell they are
  // computing a new location counter.
  expld.assigning_to_dot = true;
  exp_fold_tree_1(tree->assign.src);
  expld.assigning_to_dot = false;

  if (!expld.result.valid_p) {
    if (expld.phase != lang_mark_phase_enum)
      einfo("%F%S invalid assignment to location counter\n");
    return;
  }
  if (expld.dotp == nullptr) {
    einfo("%F%S assignment to location counter invalid outside of SECTION\n");
    return;
  }
  // The value counts from the start of the current section: `. = 0x20` in a section at 0x1000
  // moves the counter to 0x1020.
  xof_vma nextdot = expld.result.value + expld.section->vma;
  // Inside an output section the counter may stay or grow but not shrink; outside, where the
  // section is the absolute one, it may go down.
  if (nextdot < expld.dot && expld.section != xof_abs_section_ptr) {
    einfo("%F%S cannot move location counter backwards (from %V to %V)\n", expld.dot, nextdot);
    return;
  }
  // Both copies must change together: expld.dot serves the rest of this evaluation, and *dotp is
  // the counter the caller goes on with.
  expld.dot = nextdot;
  *expld.dotp = nextdot;
}

// True while no real definition exists. A common symbol counts as undefined here, so PROVIDE may
// still define it.
bool undefined_or_new(const xof_link_hash_entry *h) {
  return h->type == xof_link_hash_new || h->type == xof_link_hash_undefined ||
         h->type == xof_link_hash_common;
}

void fold_assign_to_symbol(etree_type *tree) {
  const char *dst = tree->assign.dst;
  xof_link_hash_entry *h = nullptr;

  if (tree->type.node_class == etree_provide) {
    // Only a symbol that something refers to and nothing defines is provided.
    h = xof_link_hash_lookup(link_hash(), dst, false, false, true);
    if (h == nullptr || !undefined_or_new(h)) {
      clear_result();
      return;
    }
  }

  // An object made by a relocatable link has no addresses yet: a symbol set
  // to an address plus or minus a number outside any output section stays
  // in that address's section, so that the final link places it.
  symbol_value_stays_relative = link_info.relocatable && expld.section == xof_abs_section_ptr;
  exp_fold_tree_1(tree->assign.src);
  symbol_value_stays_relative = false;
  // An unknown value leaves the symbol as it was, and a PROVIDE keeps its class, so a later pass
  // can try again.
  if (!expld.result.valid_p)
    return;

  if (h == nullptr) {
    h = xof_link_hash_lookup(link_hash(), dst, true, false, true);
    if (h == nullptr)
      einfo("%P%F:%s: hash creation failed\n", dst);
  }
  // Must run before the type changes below. It looks at the old type to tell an input file's
  // definition from a script's; once marked defined, a first script assignment would be taken for
  // the former and not be stamped.
  lang_update_definedness(dst, h);
  h->type = xof_link_hash_defined;
  h->u.def.value = expld.result.value;
  h->u.def.section = expld.result.section;
  // From now on the symbol is defined by this very node. Without the change of class, the next
  // pass would find it defined, skip it and leave it with an outdated address.
  if (tree->type.node_class == etree_provide)
    tree->type.node_class = etree_provided;

  // src cannot be null here, since folding a null tree gives an invalid result and returns above.
  // For a plain alias such as `a = b`, the output format may offer a hook that carries b's symbol
  // type over to a.
  const etree_type *src = tree->assign.src;
  if (src->type.node_class == etree_name && src->name.name != nullptr) {
    xof_link_hash_entry *from =
        xof_link_hash_lookup(link_hash(), src->name.name, false, false, true);
    xof *output = link_info.output_xof;
    if (from != nullptr && output != nullptr &&
        output->xvec->_xof_copy_link_hash_symbol_type != nullptr)
      output->xvec->_xof_copy_link_hash_symbol_type(output, h, from);
  }
}

} // namespace

namespace {

// Trees deeper than this stop the link instead of overrunning the stack; the
// grammar's own stack keeps the expressions people write far shallower.
constexpr int max_expression_depth = 4000;
// Folding and printing count their nesting separately. Each counter goes up on entry and down on
// return, so it is back at its old value after a completed walk.
int fold_depth = 0;
int print_depth = 0;

void check_depth(int depth) {
  if (depth > max_expression_depth)
    einfo("%F%S: expression nested too deeply\n");
}

void fold_node(etree_type *tree);

} // namespace

// Recursion has to come through here rather than call fold_node directly, or the level would not
// be counted. Depth 4000 still passes; 4001 stops.
void exp_fold_tree_1(etree_type *tree) {
  check_depth(++fold_depth);
  fold_node(tree);
  --fold_depth;
}

namespace {

void fold_node(etree_type *tree) {
  // A missing operand is treated as an unknown value, not as an error.
  if (tree == nullptr) {
    clear_result();
    return;
  }

  switch (tree->type.node_class) {
  case etree_value:
    // A literal takes the current section as its base, so 0x10 inside an output section means 0x10
    // bytes past its start.
    new_rel(tree->value.value, tree->value.str, expld.section);
    break;
  case etree_rel:
    // Input sections have no place in the output during the first phase. Afterwards the offset is
    // translated: value 8 in an input section placed at offset 0x40 becomes 0x48 in the output
    // section.
    if (expld.phase != lang_first_phase_enum) {
      asection *s = tree->rel.section;
      new_rel(tree->rel.value + s->output_offset, nullptr, s->output_section);
    } else {
      clear_result();
    }
    break;
  case etree_assert:
    exp_fold_tree_1(tree->assert_s.child);
    // Earlier phases may still see unfinished values, so a failed assertion is reported in the
    // final phase alone. The test looks at the value, not at valid_p, so a cleared result reports
    // the message too.
    if (expld.phase == lang_final_phase_enum && expld.result.value == 0)
      einfo("%X%P: %s\n", tree->assert_s.message);
    break;
  case etree_unary:
    fold_unary(tree);
    break;
  case etree_binary:
    fold_binary(tree);
    break;
  case etree_trinary:
    fold_trinary(tree);
    break;
  case etree_assign:
  case etree_provide:
  case etree_provided:
    if (strcmp(tree->assign.dst, ".") == 0)
      fold_assign_to_dot(tree);
    else
      fold_assign_to_symbol(tree);
    break;
  case etree_name:
    fold_name(tree);
    break;
  default:
    info_assert("knexp", __LINE__);
    clear_result();
    break;
  }
}

} // namespace

// The counter is copied in from the caller, and assignments to dot write back through dotp, which
// must therefore point to a live variable.
void exp_fold_tree(etree_type *tree, asection *current_section, xof_vma *dotp) {
  expld.dot = *dotp;
  expld.dotp = dotp;
  expld.section = current_section;
  exp_fold_tree_1(tree);
}

// For expressions with no location counter: the null dotp makes an assignment to dot an error, and
// the absolute section makes literals plain numbers.
void exp_fold_tree_no_dot(etree_type *tree) {
  expld.dot = 0;
  expld.dotp = nullptr;
  expld.section = xof_abs_section_ptr;
  exp_fold_tree_1(tree);
}

// ---- Constructors

etree_type *exp_intop(xof_vma value) { return exp_bigintop(value, nullptr); }

// str is kept by pointer, so the digits must live as long as the node.
etree_type *exp_bigintop(xof_vma value, char *str) {
  auto *n = static_cast<etree_type *>(stat_alloc(sizeof(etree_value_node_type)));
  n->type.node_code = INT;
  n->type.lineno = lineno;
  n->type.node_class = etree_value;
  n->value.value = value;
  n->value.str = str;
  return n;
}

// Not folded on construction, because fold_node has no value for this class in the first phase.
etree_type *exp_relop(asection *section, xof_vma value) {
  auto *n = static_cast<etree_type *>(stat_alloc(sizeof(etree_rel_type)));
  n->type.node_code = REL;
  n->type.lineno = lineno;
  n->type.node_class = etree_rel;
  n->rel.section = section;
  n->rel.value = value;
  return n;
}

etree_type *exp_binop(int code, etree_type *lhs, etree_type *rhs) {
  etree_type value;
  node_init(&value, code, line_of(lhs), etree_binary);
  value.binary.lhs = lhs;
  value.binary.rhs = rhs;
  return fold_or_keep(&value, sizeof(etree_binary_type));
}

// A known condition can fold the node even if the other branch is unknown: `1 ? 5 : x` becomes the
// number 5.
etree_type *exp_trinop(int code, etree_type *cond, etree_type *lhs, etree_type *rhs) {
  etree_type value;
  node_init(&value, code, line_of(lhs), etree_trinary);
  value.trinary.cond = cond;
  value.trinary.lhs = lhs;
  value.trinary.rhs = rhs;
  return fold_or_keep(&value, sizeof(etree_trinary_type));
}

etree_type *exp_unop(int code, etree_type *child) {
  etree_type value;
  node_init(&value, code, line_of(child), etree_unary);
  value.unary.child = child;
  return fold_or_keep(&value, sizeof(etree_unary_type));
}

etree_type *exp_nameop(int code, const char *name) {
  etree_type value;
  node_init(&value, code, lineno, etree_name);
  value.name.name = name;
  return fold_or_keep(&value, sizeof(etree_name_type));
}

// Left unfolded on purpose: folding an assignment carries it out, which would define the symbol or
// move the counter while the script is still being read.
etree_type *exp_assop(int code, const char *dst, etree_type *src) {
  auto *n = static_cast<etree_type *>(stat_alloc(sizeof(etree_assign_type)));
  n->type.node_code = code;
  n->type.lineno = line_of(src);
  n->type.node_class = etree_assign;
  n->assign.dst = dst;
  n->assign.src = src;
  n->assign.hidden = false;
  return n;
}

// Unfolded like exp_assop. The class starts as etree_provide and changes when the symbol is first
// given a value.
etree_type *exp_provide(const char *dst, etree_type *src, xof_boolean hidden) {
  auto *n = static_cast<etree_type *>(stat_alloc(sizeof(etree_assign_type)));
  n->type.node_code = '=';
  n->type.lineno = line_of(src);
  n->type.node_class = etree_provide;
  n->assign.dst = dst;
  n->assign.src = src;
  n->assign.hidden = hidden;
  return n;
}

// The '!' code is shared with logical not; evaluation and printing tell the two apart by
// node_class.
etree_type *exp_assert(etree_type *exp, const char *message) {
  auto *n = static_cast<etree_type *>(stat_alloc(sizeof(etree_assert_type)));
  n->type.node_code = '!';
  n->type.lineno = line_of(exp);
  n->type.node_class = etree_assert;
  n->assert_s.child = exp;
  n->assert_s.message = message;
  return n;
}

// ---- Getters

xof_vma exp_get_vma(etree_type *tree, xof_vma def, const char *name) {
  if (tree == nullptr)
    return def;
  exp_fold_tree_no_dot(tree);
  if (expld.result.valid_p)
    return expld.result.value;
  // During marking, sizes may still be unknown, so the default is returned silently even when a
  // name was given.
  if (name != nullptr && expld.phase != lang_mark_phase_enum)
    einfo("%F%S: nonconstant expression for %s\n", name);
  return def;
}

// Widening the default through int64_t keeps its sign, so -1 comes back as -1. A result that does
// not fit an int is cut to its low bits.
int exp_get_value_int(etree_type *tree, int def, const char *name) {
  return static_cast<int>(exp_get_vma(tree, static_cast<xof_vma>(static_cast<int64_t>(def)), name));
}

xof_vma exp_get_abs_int(etree_type *tree, int def, const char *name) {
  if (tree == nullptr)
    return static_cast<xof_vma>(static_cast<int64_t>(def));
  exp_fold_tree_no_dot(tree);
  if (expld.result.valid_p) {
    // Unlike exp_get_vma, this returns an address: offset 0x10 in a section at 0x2000 gives
    // 0x2010.
    expld.result.value += expld.result.section->vma;
    return expld.result.value;
  }
  if (name != nullptr && expld.phase != lang_mark_phase_enum) {
    // The parser may be far past the expression by now, so lineno is moved to the tree's own line
    // before the message. It is not put back.
    lineno = tree->type.lineno;
    einfo("%F%S: nonconstant expression for %s\n", name);
  }
  return static_cast<xof_vma>(static_cast<int64_t>(def));
}

// Fills live with the statements that name them, until exit: the output
// section statements themselves go with their table before that.
fill_type *exp_get_fill(etree_type *tree, fill_type *def, const char *name) {
  if (tree == nullptr)
    return def;
  exp_fold_tree_no_dot(tree);
  if (!expld.result.valid_p) {
    if (name != nullptr && expld.phase != lang_mark_phase_enum)
      einfo("%F%S: nonconstant expression for %s\n", name);
    return def;
  }

  fill_type *fill;
  const char *str = expld.result.str;
  if (str != nullptr && *str != '\0') {
    // Two digits make a byte, rounded up. For "123", len is 3 and size 2: after the first digit
    // two remain, an even count, so 01 is written, and the next two digits give 23.
    size_t len = strlen(str);
    size_t size = (len + 1) / 2;
    fill = static_cast<fill_type *>(stat_alloc(offsetof(fill_type, data) + size));
    fill->size = size;
    unsigned char *dst = fill->data;
    unsigned int val = 0;
    // The first byte of an odd count of digits holds a single digit.
    for (; *str != '\0'; str++) {
      unsigned int digit = *str - '0';
      if (digit > 9)
        digit = (*str - 7) & 0xf;
      val = (val << 4) + digit;
      --len;
      if ((len & 1) == 0) {
        *dst++ = static_cast<unsigned char>(val);
        val = 0;
      }
    }
  } else {
    // A computed value has no digits to set a length, so it fills four bytes, highest first: 0x90
    // becomes 00 00 00 90. Bits above the low 32 are dropped.
    fill = static_cast<fill_type *>(stat_alloc(offsetof(fill_type, data) + 4));
    fill->size = 4;
    xof_vma v = expld.result.value;
    fill->data[0] = static_cast<unsigned char>(v >> 24);
    fill->data[1] = static_cast<unsigned char>(v >> 16);
    fill->data[2] = static_cast<unsigned char>(v >> 8);
    fill->data[3] = static_cast<unsigned char>(v);
  }
  return fill;
}

// ---- DEFINED bookkeeping

xof_hash_entry *lang_definedness_newfunc(xof_hash_entry *entry, xof_hash_table *table,
                                         const char *name) {
  // A null entry means this call must allocate, and with the size of the larger record, since the
  // base constructor then fills in just its leading part.
  if (entry == nullptr) {
    entry = static_cast<xof_hash_entry *>(
        xof_hash_allocate(table, sizeof(lang_definedness_hash_entry)));
    if (entry == nullptr)
      einfo("%P%F: xof_hash_allocate failed creating symbol %s\n", name);
  }
  entry = xof_hash_newfunc(entry, table, name);
  if (entry == nullptr)
    einfo("%P%F: xof_hash_allocate failed creating symbol %s\n", name);
  // The cast relies on root being the first member of lang_definedness_hash_entry.
  reinterpret_cast<lang_definedness_hash_entry *>(entry)->iteration = -1;
  return entry;
}

// Tracking a name again finds the existing entry, so an iteration already recorded is kept.
void lang_track_definedness(const char *name) {
  if (xof_hash_lookup(&lang_definedness_table, name, true, true) == nullptr)
    einfo("%P%F: xof_hash_lookup failed creating symbol %s\n", name);
}

// Valid only for names given to lang_track_definedness earlier. A result of -1 means that no
// script assignment has been recorded.
int lang_symbol_definition_iteration(const char *name) {
  auto *entry = reinterpret_cast<lang_definedness_hash_entry *>(
      xof_hash_lookup(&lang_definedness_table, name, false, false));
  if (entry == nullptr)
    info_assert("knlang", __LINE__);
  return entry->iteration;
}

void lang_update_definedness(const char *name, xof_link_hash_entry *h) {
  auto *entry = reinterpret_cast<lang_definedness_hash_entry *>(
      xof_hash_lookup(&lang_definedness_table, name, false, false));
  // Names that were not tracked are ignored, so every symbol assignment can call this without
  // checking first.
  if (entry == nullptr)
    return;
  // A definition from an input file counts everywhere.
  if (!undefined_or_new(h) && entry->iteration == -1)
    return;
  // On later passes the symbol is already defined, but by the script: its iteration is no longer
  // -1, so the stamp moves on to the current pass.
  entry->iteration = lang_statement_iteration;
}

// ---- Printing

namespace {
struct token_text {
  int code;
  const char *name;
};

constexpr token_text token_table[] = {
    {INT, "int"},
    {NAME, "NAME"},
    {PLUSEQ, "+="},
    {MINUSEQ, "-="},
    {MULTEQ, "*="},
    {DIVEQ, "/="},
    {LSHIFTEQ, "<<="},
    {RSHIFTEQ, ">>="},
    {ANDEQ, "&="},
    {OREQ, "|="},
    {OROR, "||"},
    {ANDAND, "&&"},
    {EQ, "=="},
    {NE, "!="},
    {LE, "<="},
    {GE, ">="},
    {LSHIFT, "<<"},
    {RSHIFT, ">>"},
    {ALIGN_K, "ALIGN"},
    {BLOCK, "BLOCK"},
    {QUAD, "QUAD"},
    {SQUAD, "SQUAD"},
    {LONG, "LONG"},
    {SHORT, "SHORT"},
    {BYTE, "BYTE"},
    {SECTIONS, "SECTIONS"},
    {SIZEOF_HEADERS, "SIZEOF_HEADERS"},
    {MEMORY, "MEMORY"},
    {DEFINED, "DEFINED"},
    {TARGET_K, "TARGET"},
    {SEARCH_DIR, "SEARCH_DIR"},
    {MAP, "MAP"},
    {ENTRY, "ENTRY"},
    {NEXT, "NEXT"},
    {ALIGNOF, "ALIGNOF"},
    {SIZEOF, "SIZEOF"},
    {ADDR, "ADDR"},
    {LOADADDR, "LOADADDR"},
    {CONSTANT, "CONSTANT"},
    {ABSOLUTE, "ABSOLUTE"},
    {MAX_K, "MAX"},
    {MIN_K, "MIN"},
    {ASSERT_K, "ASSERT"},
    {REL, "relocatable"},
    {DATA_SEGMENT_ALIGN, "DATA_SEGMENT_ALIGN"},
    {DATA_SEGMENT_RELRO_END, "DATA_SEGMENT_RELRO_END"},
    {DATA_SEGMENT_END, "DATA_SEGMENT_END"},
    {ORIGIN, "ORIGIN"},
    {LENGTH, "LENGTH"},
    {SEGMENT_START, "SEGMENT_START"},
};
// Adding or removing a table row requires changing this count as well.
static_assert(sizeof token_table / sizeof token_table[0] == 50);
} // namespace

// Looks for the code in the table, then prints a code below 127 as its own character, and shows
// others by number. infix puts a space on both sides, as in `a + b`.
void exp_print_token(int code, int infix) {
  if (infix)
    minfo(" ");
  const char *text = nullptr;
  for (const token_text &t : token_table)
    if (t.code == code) {
      text = t.name;
      break;
    }
  if (text != nullptr)
    minfo("%s", text);
  else if (code < 127) {
    char c[2] = {static_cast<char>(code), '\0'};
    minfo("%s", c);
  } else
    minfo("<code %d>", code);
  if (infix)
    minfo(" ");
}

namespace {
void print_node(etree_type *tree);
}

void exp_print_tree(etree_type *tree) {
  // The fallback to stderr stays in config, so later map output goes there too.
  if (config.map_file == nullptr)
    config.map_file = stderr;
  check_depth(++print_depth);
  print_node(tree);
  --print_depth;
}

namespace {

void print_node(etree_type *tree) {
  if (tree == nullptr) {
    minfo("NULL TREE\n");
    return;
  }

  switch (tree->type.node_class) {
  case etree_value:
    minfo("0x%v", tree->value.value);
    return;
  case etree_rel:
    // Not every section belongs to a file, so the file prefix is left out when there is no owner.
    if (tree->rel.section->owner != nullptr)
      minfo("%B:", tree->rel.section->owner);
    minfo("%s+0x%v", tree->rel.section->name, tree->rel.value);
    return;
  case etree_assign:
    minfo("%s", tree->assign.dst);
    exp_print_token(tree->type.node_code, true);
    exp_print_tree(tree->assign.src);
    break;
  case etree_provide:
  case etree_provided:
    minfo("PROVIDE (%s, ", tree->assign.dst);
    exp_print_tree(tree->assign.src);
    minfo(")");
    break;
  case etree_binary:
    // The brackets show how the tree is grouped, whatever the script wrote: `a + b * c` prints as
    // `(a + (b * c))`.
    minfo("(");
    exp_print_tree(tree->binary.lhs);
    exp_print_token(tree->type.node_code, true);
    exp_print_tree(tree->binary.rhs);
    minfo(")");
    break;
  case etree_trinary:
    exp_print_tree(tree->trinary.cond);
    minfo("?");
    exp_print_tree(tree->trinary.lhs);
    minfo(":");
    exp_print_tree(tree->trinary.rhs);
    break;
  case etree_unary:
    exp_print_token(tree->unary.type.node_code, false);
    if (tree->unary.child != nullptr) {
      minfo(" (");
      exp_print_tree(tree->unary.child);
      minfo(")");
    }
    break;
  case etree_assert:
    minfo("ASSERT (");
    exp_print_tree(tree->assert_s.child);
    minfo(", %s)", tree->assert_s.message);
    break;
  case etree_name:
    // A plain symbol prints bare; other codes print as a function, such as `SIZEOF (.text)`, or as
    // the keyword alone when there is no name, such as SIZEOF_HEADERS.
    if (tree->type.node_code == NAME) {
      minfo("%s", tree->name.name);
    } else {
      exp_print_token(tree->type.node_code, false);
      if (tree->name.name != nullptr)
        minfo(" (%s)", tree->name.name);
    }
    break;
  default:
    info_assert("knexp", __LINE__);
    break;
  }
}

} // namespace
