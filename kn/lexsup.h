#ifndef KN_LEXSUP_H
#define KN_LEXSUP_H

// Turns the (response-file expanded) arguments into settings and statements.
void parse_args(int argc, char **argv);

#endif
