#pragma once

#include <filesystem>
#include <string>

namespace zubtest {

// The gamelist a run over the whole C64 Dreams, Apple IIGS or ScummVM sample writes, checked entry
// by entry against what the sample declares: its metadata XML (title, date, people, notes), the
// pictures and manuals it ships, and, written out below, the names each collection's games get and
// the genre each declared genre becomes. `folder` is the sample's folder name ("C64Dreams",
// "ZubAppleIIGS", "ZubScummVM"); `collection` the copy that was converted.
void expectOtherSampleGamelist(const std::filesystem::path& output, const std::filesystem::path& collection,
                               const std::string& folder);

} // namespace zubtest
