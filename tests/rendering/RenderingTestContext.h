#pragma once
// The page engines' tests use the common stand-in context of tests/support.
#include <gtest/gtest.h>

#include "TestContext.h"
#include "TestDatabase.h"
#include "TestUtil.h"

using TRenderingTestContext = TTestContext;
