// Motorola S-records, plain and preceded by symbol lines: the writer's settings.
#pragma once

#include "xof/xof.h"

// Data bytes per written record (lowered when the record type leaves no room).
extern unsigned int Chunk;
// Every data record is written as S3.
extern xof_boolean S3Forced;
