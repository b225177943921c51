#ifndef KN_KNVER_H
#define KN_KNVER_H

// "(MOX Marrowkit) " followed by the version number and build date.
extern const char kn_version_string[];
// Where --help sends bug reports.
extern const char kn_bug_report_address[];

// Prints the banner on standard output; bit 2 of NOISY adds the notice, bit 1
// the list of emulations.
void knversion(int noisy);

#endif
