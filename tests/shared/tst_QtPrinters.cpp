// A failing comparison must say what it saw: Qt values print as text, not as raw bytes.
#include <gtest/gtest.h>

TEST(QtPrinters, QtValuesPrintAsReadableText) {
  EXPECT_EQ(testing::PrintToString(QStringLiteral("Einsatz Ä")), "\"Einsatz Ä\"");
  EXPECT_EQ(testing::PrintToString(QStringList{QStringLiteral("a"), QStringLiteral("b")}), "{\"a\", \"b\"}");
  EXPECT_EQ(testing::PrintToString(QByteArray("a\x01")), "QByteArray(\"a%01\")");
  EXPECT_EQ(testing::PrintToString(QPoint(3, -4)), "QPoint(3, -4)");
  EXPECT_EQ(testing::PrintToString(std::vector<QString>{QStringLiteral("x")}), "{ \"x\" }");
}
