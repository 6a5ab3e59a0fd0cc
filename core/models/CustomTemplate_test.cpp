/*
 * Checks that a stored template list decodes, writes back in normal form and is refused when a
 * member is missing or null.
 */
#include "core/models/CustomTemplate.h"

#include "core/models/ModelTestSupport.h"

using namespace orvale;
using namespace orvale::platform;
using namespace orvale::platform::json;
using orvale::testing::expectAllRejected;

TEST(CustomTemplate, RoundTripsTheStoredArrayAndRejectsIncompleteRecords) {
  // As the settings store writes "customTemplates" (identifiers are read in either case).
  auto list = decodeJSONText<std::vector<CustomTemplate>>(R"([{"id":"c56a4180-65aa-42ec-a945-5fd21dec0538",
    "name":"Bullet points","prompt":"Rewrite as a bulleted list.","icon":"list.bullet","createdAt":786000000.5,
    "updatedAt":786000100,"extra":true}])");
  ASSERT_EQ(list.size(), 1u);
  const auto& t = list[0];
  EXPECT_EQ(t.name, "Bullet points");
  Json out = t.toJSON();
  // The id was read in lower case and comes out in upper case.
  EXPECT_EQ(out["id"], "C56A4180-65AA-42EC-A945-5FD21DEC0538");
  EXPECT_FALSE(out.contains("extra"));
  auto back = decode<CustomTemplate>(out);
  // Compares the JSON forms because CustomTemplate defines no equality operator.
  EXPECT_EQ(back.toJSON(), out);

  // Everything but the id: in braces it is the record with a missing id, used in the list below
  // and again as the bad array element.
  const std::string rest = R"("name":"n","prompt":"p","icon":"i","createdAt":1,"updatedAt":2)";
  expectAllRejected<CustomTemplate>({
      {"{" + rest + "}", "id"},
      {R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","name":"n","prompt":"p","createdAt":1,"updatedAt":2})", "icon"},
      {R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","name":"n","prompt":null,"icon":"i","createdAt":1,"updatedAt":2})",
       "prompt"},
  });
  // One bad template is enough to reject the stored array.
  EXPECT_THROW(decodeJSONText<std::vector<CustomTemplate>>("[" + dumpJSON(out) + ",{" + rest + "}]"), DecodingError);
}
