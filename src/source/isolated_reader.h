#pragma once

#include <cstdint>
#include <string>

#include "source/catalogue.h"
#include "source/child_process.h"

namespace lumbrel {

// Limits for reading the catalogue of a file of `file_size` bytes: generous for a sound file
// (a 1,000-table file reads in under a second), tight enough that a damaged one cannot hang the
// tool or fill the machine's memory.
ChildLimits catalogueReadLimits(std::uintmax_t file_size);

// How many processes read a catalogue side by side: two on a machine of two cores or more when
// the file holds so many objects that halving the wait repays the second's CPU, one otherwise.
unsigned catalogueReaders(std::uint32_t stored_objects);

// readCatalogue in `readers` child processes under `limits`, each reading a share of the tables. A
// crash, a hang or runaway memory of libmdb on a damaged file ends in a SourceError that names the
// file and says it is damaged; the reader's own SourceErrors reach the caller unchanged.
Catalogue readCatalogueIsolated(const std::string& path, SourceFormat format,
                                const ChildLimits& limits, unsigned readers = 1);

}  // namespace lumbrel
