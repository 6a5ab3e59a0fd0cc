/*
 * Builds clarifying questions and their answer options and converts both to and from JSON. Options
 * made in code go through make, which fills in a missing answer value; decoding bypasses make and
 * expects the value to be stored. The sample question uses make for its four options.
 */
#include "core/models/PowerModeQuestion.h"

#include "platform/json/JSONCoding.h"

namespace orvale {

PowerModeQuestionOption PowerModeQuestionOption::make(UUID id, std::string title, std::optional<std::string> description,
                                                      std::optional<std::string> value) {
  // The title has to be copied before the next line moves it away. With the title "Soon" and no
  // value, the answer becomes "Soon"; a value that is present is kept, even an empty one.
  std::string v = value ? std::move(*value) : title;
  return PowerModeQuestionOption{id, std::move(title), std::move(description), std::move(v)};
}

Json PowerModeQuestionOption::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("title", title)
      .set("description", description)
      .set("value", value)
      .take();
}

PowerModeQuestionOption PowerModeQuestionOption::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // The fallback to the title does not apply here: a stored option without "value" is an error.
  // Only the description may be missing.
  return PowerModeQuestionOption{r.required<UUID>("id"), r.required<std::string>("title"),
                                 r.optional<std::string>("description"), r.required<std::string>("value")};
}

const PowerModeQuestion& PowerModeQuestion::sample() {
  // The identifiers are random but drawn once, so they stay the same within a process and differ
  // between processes.
  static const PowerModeQuestion question{
      UUID::random(),
      "What time period should I focus the research on?",
      {
          PowerModeQuestionOption::make(UUID::random(), "Last 24 hours", "Most recent information and breaking news", "24h"),
          PowerModeQuestionOption::make(UUID::random(), "Last week", "Recent developments and trends", "week"),
          PowerModeQuestionOption::make(UUID::random(), "Last month", "Broader context and major stories", "month"),
          PowerModeQuestionOption::make(UUID::random(), "All time", "Comprehensive historical overview", "all"),
      },
      true};
  return question;
}

Json PowerModeQuestion::toJSON() const {
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("questionText", questionText)
      .set("options", options)
      .set("allowFreeform", allowFreeform)
      .take();
}

PowerModeQuestion PowerModeQuestion::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Filled by position, so the order must match the member declarations.
  return PowerModeQuestion{r.required<UUID>("id"), r.required<std::string>("questionText"),
                           r.required<std::vector<PowerModeQuestionOption>>("options"),
                           r.required<bool>("allowFreeform")};
}

}  // namespace orvale
