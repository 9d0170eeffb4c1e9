// Digital input and output crate modules: KMX80 (16 inputs, library
// KMX80API), KMX81 (16 outputs, KMX81API) and KMX82 (16 inputs and 16
// outputs, KMX82API). They take no part in acquisition: opening, closing and
// the port reads and writes that the output front end calls for the digital
// lines of a device row.
#pragma once

#include <cstdint>

#include "KMX80API.h"
#include "KMX81API.h"
#include "KMX82API.h"
#include "hardware_records.h"

// Module descriptor of each device row, one table per model.
extern KMX80_DESC hkmx80[MaxDevices];
extern KMX81_DESC hkmx81[MaxDevices];
extern KMX82_DESC hkmx82[MaxDevices];

// Open: 0 opened, 1 failed. `programDir` is not read.
int Kmx80Init(const char* programDir, int row);
int Kmx81Init(const char* programDir, int row);
int Kmx82Init(const char* programDir, int row);
// Close: 0, or 1 when the library close failed; 0 and no call when the row
// is not open.
int Kmx80Close(int row);
int Kmx81Close(int row);
int Kmx82Close(int row);

// Port access; each returns the library's code (0 done).
int Kmx80GetTtl(int row, std::uint16_t* word); // the 16 inputs
int Kmx81SetTtl(int row, std::uint32_t word);  // only the low 16 bits reach the outputs
int Kmx82GetTtl(int row, std::uint32_t* word);
int Kmx82SetTtl(int row, std::uint32_t word);
// The four port configuration words of a KMX82, passed through unchanged.
int Kmx82Config(int row, std::int32_t w1, std::int32_t w2, std::int32_t w3, std::int32_t w4);

// Moves the descriptors of a row with the device tree.
void KmxDioMoveRow(int from, int to);
