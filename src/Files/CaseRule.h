#pragma once

#include <string>

// Whether a folder looks names up without regard to letter case: per volume (FAT, exFAT, SMB,
// HFS+) and, on ext4 and f2fs, per folder (the casefold flag). A FUSE disk is asked by looking a
// name up with its case swapped. Everything else is case-sensitive.
namespace vf::CaseRule {

bool foldsNames(int folder);
bool foldsNames(const std::string& folderPath);

} // namespace vf::CaseRule
