/*
 * Pins down how CMorvaneResult turns result codes into text. Fixed engine codes from -30 to 1 read
 * as set strings, while systemErrorCode moves an error number into a band at or below -50 that
 * getStringResult reads back through strerror. The tests check the fixed table, the mapping from
 * error numbers, the reverse lookup, and that threads reading system texts at once each get their
 * own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Sealkit/MorvaneResult.h"

using Morvane::Security::CMorvaneResult;

namespace {

// Gaps in the engine range (-2, -9, -11, -13, -22) and codes outside any band, such as 2, -36 or
// -100, read as empty text; several expected strings keep their trailing blanks exactly.
TEST(MorvaneResult, EveryFixedCodeHasItsExactText) {
    const struct {
        int code;
        const char* text;
    } table[] = {
        {1, "Empty Input"},
        {0, "OK"},
        {-1, "File read error"},
        {-2, ""},
        {-3, "File already encrypted"},
        {-4, "File not encrypted"},
        {-5, "Password incorrect "},
        {-6, "File empty"},
        {-7, "System file"},
        {-8, "File already exists"},
        {-9, ""},
        {-10, "File does not exists"},
        {-11, ""},
        {-12, "Destination device is read only"},
        {-13, ""},
        {-14, "File already exists and has been renamed to <filename>_(number).extension"},
        {-15, "Failed to encrypt file."},
        {-16, "Failed to decrypt file."},
        {-17, "Access Denied. You do not have write access for this directory "},
        {-18, "not a regular file"},
        {-19, "Hard disk is full"},
        {-20, "File locked by other process"},
        {-21,
         "File was encrypted with a newer version of Morvane 2 Riravevovavi. Please use the "
         "latest version of Morvane 2 Riravevovavi"},
        {-22, ""},
        {-23, "Could not destory file"},
        {-24, "Could not destory folder"},
        {-25, "Failed to encrypt file, Header could not be created"},
        {-26, "Failed to decrypt file, Header could not be removed"},
        {-27, "Could not move file to your USB Drive"},
        {-28,
         "Failed to decrypt file. Filepath too long, try renaming or moving the file then try "
         "again. "},
        {-29, "Failed to decrypt file. Decrypted contents corrupted"},
        {-30, "File does not exist. Please check your file exists and try again."},
        {2, ""},
        {-36, ""},
        {-49, ""},
        {-100, ""},
        {-149, ""},
    };
    for (const auto& row : table) {
        EXPECT_EQ(CMorvaneResult::getStringResult(row.code), row.text) << row.code;
    }
}

// Error numbers 1 to 49 land at -100 plus the number (ENOENT, 2, gives -98), and 50 and above at
// -100 minus it (100 gives -200), so the two bands never overlap; 0 and negative numbers both give
// -95.
TEST(MorvaneResult, SystemErrorsNeverLandOnEngineCodes) {
    const struct {
        int errnum, code;
    } table[] = {
        {ENOENT, -98}, {EACCES, -87}, {49, -51}, {50, -150}, {100, -200}, {0, -95}, {-3, -95},
    };
    for (const auto& row : table) {
        EXPECT_EQ(CMorvaneResult::systemErrorCode(row.errnum), row.code) << row.errnum;
    }
    // Every error number the platform knows maps outside the engine's -30 to 1.
    for (int e = 1; e < 200; ++e) {
        const int code = CMorvaneResult::systemErrorCode(e);
        EXPECT_LE(code, -50) << e;
        EXPECT_EQ(CMorvaneResult::getStringResult(code), std::strerror(e)) << e;
    }
}

// -50 reads as error 50 too, the same text -150 gives, so both codes for error 50 agree.
TEST(MorvaneResult, SystemCodesReadAsTheSystemText) {
    EXPECT_EQ(CMorvaneResult::getStringResult(-98), std::strerror(2));
    EXPECT_EQ(CMorvaneResult::getStringResult(-50), std::strerror(50));
    EXPECT_EQ(CMorvaneResult::getStringResult(-150), std::strerror(50));
    EXPECT_EQ(CMorvaneResult::getStringResult(-100 - ENETDOWN), std::strerror(ENETDOWN));
}

TEST(MorvaneResult, ThreadsReadTheirOwnSystemTexts) {
    const int errs[] = {ENOENT, EACCES, ENOSPC, ENETDOWN};
    std::vector<std::string> expected;
    for (int e : errs) {
        expected.emplace_back(std::strerror(e));
    }
    // Each thread counts only into its own slot, so the vector needs no lock; any text read
    // wrongly under contention shows as a nonzero count.
    std::vector<int> mismatches(std::size(errs), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(errs); ++t) {
        threads.emplace_back([&, t] {
            const int code = CMorvaneResult::systemErrorCode(errs[t]);
            for (int i = 0; i < 2000; ++i) {
                mismatches[t] += CMorvaneResult::getStringResult(code) != expected[t];
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(std::size(errs), 0));
}

}  // namespace
