// Pieces the contacts end-to-end tests share: the library started for
// threads and events, and a receiver of the workers' completions.
#pragma once
#include "tests/contacts/receptor_contactos.h"

#include <gtest/gtest.h>
#include <wx/init.h>

// Threads and event handlers need the library started, no display.
class TEntornoWx : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
inline const auto* const kEntornoWx = ::testing::AddGlobalTestEnvironment(new TEntornoWx);
