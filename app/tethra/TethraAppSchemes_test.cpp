/*
 * Checks the built-in scheme table and that saved apps add their schemes to it in bare form.
 */
#include "app/tethra/TethraAppSchemes.h"

#include <gtest/gtest.h>

using namespace orvale;

TEST(TethraAppSchemes, TheTableAndTheSavedAppsGiveTheBareSchemes) {
  const auto& table = builtInTethraURLSchemes();
  // An exact count, so adding or removing a table entry means changing this number too.
  EXPECT_EQ(table.size(), 71u);
  EXPECT_EQ(table.at("net.whatsapp.WhatsApp"), "whatsapp://");
  EXPECT_EQ(table.at("com.apple.MobileSMS"), "sms://");
  EXPECT_EQ(table.at("ph.telegra.Telegraph"), table.at("org.telegram.Telegram"));

  std::vector<TethraApp> saved{
      {"com.example.custom", "Custom", std::string("MyApp://"), std::nullopt},
      {"com.example.bare", "Bare", std::string("bareapp"), std::nullopt},
      {"com.example.none", "None", std::nullopt, std::nullopt},
      {"com.example.junk", "Junk", std::string("not a scheme!"), std::nullopt},
  };
  auto schemes = returnAppSchemes(saved);
  for (std::string s : {"whatsapp", "sms", "x-apple-reminderkit", "myapp", "bareapp", "dbapi-1", "ddgquicklink"})
    EXPECT_TRUE(schemes.contains(s)) << s;
  EXPECT_FALSE(schemes.contains("http"));
  for (const auto& s : schemes) EXPECT_EQ(s.find(':'), std::string::npos) << s;
}
