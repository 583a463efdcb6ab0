#include <gtest/gtest.h>
#include "movie/quicktime/qt_atom.h"
TEST(QTAtom, Builds) { movapi::QTRootAtomFactory root; }
