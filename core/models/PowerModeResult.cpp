/*
 * Builds a sample result and converts results to and from JSON. The writer and the reader name the
 * same twenty keys, so a new field has to be added to both. Sixteen of them are required when
 * reading; the four that describe the language model and its token counts may be missing.
 */
#include "core/models/PowerModeResult.h"

#include "platform/json/JSONCoding.h"

#include <chrono>

namespace orvale {

const PowerModeResult& PowerModeResult::sample() {
  // The lambda fills an ordinary object and runs once, when the static is first needed. After that
  // the result is const and shared, so a caller that wants a variation copies it first, as the
  // tests do.
  static const PowerModeResult result = [] {
    PowerModeResult r;
    r.id = UUID::random();
    r.powerModeId = UUID::random();
    r.powerModeName = "Research Assistant";
    r.userInput = "Find me the latest news about artificial intelligence and summarize the key points";
    // The adjacent literals join into one string, with line breaks only where \n is written and
    // none at the end. A test pins its size at 650 bytes and its line breaks at 20, so any edit to
    // the text must be matched there.
    r.markdownOutput =
        "# AI News Summary - December 2024\n"
        "\n"
        "## Key Developments\n"
        "\n"
        "- **OpenAI's Latest Release**: The company announced significant improvements to their reasoning models "
        "with enhanced capabilities for complex tasks.\n"
        "\n"
        "- **Google DeepMind**: New breakthroughs in protein folding prediction showing 95% accuracy.\n"
        "\n"
        "- **Anthropic Claude**: Released updated safety guidelines and constitutional AI improvements.\n"
        "\n"
        "## Industry Trends\n"
        "\n"
        "1. Increased focus on AI safety and alignment\n"
        "2. Growing adoption in enterprise applications\n"
        "3. Regulatory frameworks taking shape globally\n"
        "\n"
        "## Sources\n"
        "\n"
        "- TechCrunch: AI Weekly Roundup\n"
        "- MIT Technology Review\n"
        "- The Verge: AI Coverage";
    // Read from the clock at the first call, so it differs from one process to the next but not
    // between calls.
    r.timestamp = std::chrono::system_clock::now();
    r.processingDuration = 6.2;
    // The fields not set here keep their member defaults: the flags are false, the document list
    // is empty, and provider, model and token counts are none.
    r.versionNumber = 1;
    return r;
  }();
  return result;
}

Json PowerModeResult::toJSON() const {
  // The last four values are optionals and are left out when none, so a result without them writes
  // 16 keys instead of 20.
  return platform::json::ObjectWriter()
      .set("id", id)
      .set("powerModeId", powerModeId)
      .set("powerModeName", powerModeName)
      .set("userInput", userInput)
      .set("markdownOutput", markdownOutput)
      .set("timestamp", timestamp)
      .set("processingDuration", processingDuration)
      .set("versionNumber", versionNumber)
      .set("usedRAG", usedRAG)
      .set("ragDocumentIds", ragDocumentIds)
      .set("globalMemoryEnabled", globalMemoryEnabled)
      .set("contextMemoryEnabled", contextMemoryEnabled)
      .set("powerModeMemoryEnabled", powerModeMemoryEnabled)
      .set("usedForGlobalMemory", usedForGlobalMemory)
      .set("usedForContextMemory", usedForContextMemory)
      .set("usedForPowerModeMemory", usedForPowerModeMemory)
      .set("provider", provider)
      .set("model", model)
      .set("inputTokens", inputTokens)
      .set("outputTokens", outputTokens)
      .take();
}

PowerModeResult PowerModeResult::fromJSON(const Json& j) {
  platform::json::ObjectReader r(j);
  // Assigned by name rather than in one positional list, which keeps the many neighbouring strings
  // and bools from being swapped unnoticed. The defaults in the struct are no fallback for the
  // required keys: a missing flag fails the decoding instead of reading as false.
  PowerModeResult out;
  out.id = r.required<UUID>("id");
  out.powerModeId = r.required<UUID>("powerModeId");
  out.powerModeName = r.required<std::string>("powerModeName");
  out.userInput = r.required<std::string>("userInput");
  out.markdownOutput = r.required<std::string>("markdownOutput");
  out.timestamp = r.required<Date>("timestamp");
  out.processingDuration = r.required<double>("processingDuration");
  out.versionNumber = r.required<std::int64_t>("versionNumber");
  out.usedRAG = r.required<bool>("usedRAG");
  out.ragDocumentIds = r.required<std::vector<UUID>>("ragDocumentIds");
  out.globalMemoryEnabled = r.required<bool>("globalMemoryEnabled");
  out.contextMemoryEnabled = r.required<bool>("contextMemoryEnabled");
  out.powerModeMemoryEnabled = r.required<bool>("powerModeMemoryEnabled");
  out.usedForGlobalMemory = r.required<bool>("usedForGlobalMemory");
  out.usedForContextMemory = r.required<bool>("usedForContextMemory");
  out.usedForPowerModeMemory = r.required<bool>("usedForPowerModeMemory");
  out.provider = r.optional<AIProvider>("provider");
  out.model = r.optional<std::string>("model");
  // A missing count stays none, which is different from a count of 0.
  out.inputTokens = r.optional<std::int64_t>("inputTokens");
  out.outputTokens = r.optional<std::int64_t>("outputTokens");
  return out;
}

}  // namespace orvale
