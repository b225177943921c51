// Open-addressing hash tables of caller-owned element pointers, probed by double hashing. A
// slot holds the empty marker 0, the deleted marker 1 or an element, so elements are never 0 or 1.
#ifndef KN_HASHTAB_H
#define KN_HASHTAB_H

#include <cstddef>
#include <cstdint>

typedef uint32_t hashval_t;

typedef hashval_t (*htab_hash)(const void *element);
// Stored element, looked-up element; nonzero when equal.
typedef int (*htab_eq)(const void *stored, const void *element);
typedef void (*htab_del)(void *element);
// Called with a slot holding an element; traversal stops when it returns 0.
typedef int (*htab_trav)(void **slot, void *data);
// Allocators return zeroed blocks of count * size bytes, or null.
typedef void *(*htab_alloc)(size_t count, size_t size);
typedef void (*htab_free)(void *block);
typedef void *(*htab_alloc_with_arg)(void *arg, size_t count, size_t size);
typedef void (*htab_free_with_arg)(void *arg, void *block);

struct htab {
  htab_hash hash_f;
  htab_eq eq_f;
  htab_del del_f;
  void **entries;
  size_t size;       // always a prime of prime_tab
  size_t n_elements; // slots in use, deleted markers included
  size_t n_deleted;
  unsigned int searches;
  unsigned int collisions;
  htab_alloc alloc_f;
  htab_free free_f;
  void *alloc_arg;
  htab_alloc_with_arg alloc_with_arg_f;
  htab_free_with_arg free_with_arg_f;
  unsigned int size_prime_index;
};
typedef htab *htab_t;

enum insert_option { NO_INSERT, INSERT };

// The largest primes below 2^k for k = 3 ... 32, with the multipliers and shift that give the
// remainders by the prime and by the prime minus 2 without a division.
struct prime_ent {
  hashval_t prime;
  hashval_t inv;
  hashval_t inv_m2;
  hashval_t shift;
};
extern const prime_ent prime_tab[30];

htab_t htab_create_alloc(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                         htab_alloc alloc_f, htab_free free_f);
htab_t htab_create_alloc_ex(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                            void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                            htab_free_with_arg free_with_arg_f);
void htab_set_functions_ex(htab_t table, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                           void *alloc_arg, htab_alloc_with_arg alloc_with_arg_f,
                           htab_free_with_arg free_with_arg_f);
// With xcalloc: never returns null.
htab_t htab_create(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
// With the host's calloc: null when memory runs out.
htab_t htab_try_create(size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);

void htab_delete(htab_t table);
void htab_empty(htab_t table);

void *htab_find(htab_t table, const void *element);
void *htab_find_with_hash(htab_t table, const void *element, hashval_t hash);
// The slot of the equal element, or with INSERT a free slot for the caller to fill; null when
// absent with NO_INSERT or when growing the table failed.
void **htab_find_slot(htab_t table, const void *element, insert_option insert);
void **htab_find_slot_with_hash(htab_t table, const void *element, hashval_t hash,
                                insert_option insert);
void htab_clear_slot(htab_t table, void **slot);
void htab_remove_elt(htab_t table, void *element);
void htab_remove_elt_with_hash(htab_t table, void *element, hashval_t hash);

// Shrinks a sparse table first; the _noresize form never changes the table's size.
void htab_traverse(htab_t table, htab_trav callback, void *data);
void htab_traverse_noresize(htab_t table, htab_trav callback, void *data);

size_t htab_size(htab_t table);
size_t htab_elements(htab_t table);
double htab_collisions(htab_t table);

extern const htab_hash htab_hash_pointer;
extern const htab_eq htab_eq_pointer;
hashval_t htab_hash_string(const void *text);
// Bob Jenkins' lookup2 hash of length bytes at key.
hashval_t iterative_hash(const void *key, size_t length, hashval_t initial);

#endif
