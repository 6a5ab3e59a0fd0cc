#pragma once
// The properties a view may set on a node, in one table: each one is drawn by the web page (a
// module of resources/web/page reads it), or it is left undrawn there on purpose, with the reason
// beside it. Below the table, each property is a typed key (`prop::italic`, a PropertyKey<bool>):
// views set properties only through the keys (Node::set(key, value)), so a name that is not in
// the table, or a value of another type than its key's, does not compile. The table is the list
// the page's side reads too: the build writes it into the page's property list, and a test holds
// the page's modules against it. A new property is added here with what the page does with it,
// and its key with the type of its values. A name ending in "." is a family ("padding." is
// "padding.top", "padding.horizontal", …), set through a PropertyFamily and the member's name.

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvale::ui {

struct Color;
struct Font;
struct Gradient;

struct NodeProperty {
  std::string_view name;
  // Why the page does not draw it; empty when the page draws it.
  std::string_view ignored = {};
  constexpr bool drawn() const { return ignored.empty(); }
};

inline constexpr NodeProperty kNodeProperties[] = {
    // ---- layout ----
    {"alignment"}, {"spacing"}, {"columnSpacing"}, {"rowSpacing"}, {"columns"}, {"columnKinds"}, {"flowWrap"},
    {"padding"}, {"padding."}, {"margin"}, {"margin."}, {"width"}, {"height"}, {"minWidth"}, {"maxWidth"},
    {"minHeight"}, {"maxHeight"}, {"widthFraction"}, {"frameAlignment"}, {"fixedSizeHorizontal"},
    {"fixedSizeVertical"}, {"offset"}, {"minLength"}, {"axis"}, {"showsIndicators"},
    {"scrollIndicatorsBottomInset", "the browser draws a scroll view's scroll bar along its whole height and has no inset for it"},
    {"scrollTarget"}, {"scrollAnchor"}, {"scrollAnimation"}, {"scrollRevision"}, {"scrollContentBackground"},
    {"ignoresSafeArea", "a browser window has no safe area (no notch, status bar or home indicator): a page reaches its edges already"},
    {"joinedStack", "the runtime has already joined the stack to the page around it; the page draws the group it became"},
    // ---- lists, sections and rows ----
    {"listStyle"}, {"rowInset.top"}, {"rowInset.leading"}, {"rowInset.bottom"}, {"rowInset.trailing"}, {"listRowSeparator"},
    {"footer"}, {"edge"}, {"allowsFullSwipe"}, {"lazy", "the runtime builds only the rows shown; the page sizes the rest from count and built"},
    {"count"}, {"first"}, {"built"}, {"estimatedRowHeight"},
    {"isExpanded"},
    // ---- look ----
    {"background"}, {"foreground"}, {"tint"}, {"fill"}, {"stroke"}, {"lineWidth"}, {"dash"}, {"opacity"}, {"blur"},
    {"mask"}, {"shadow"}, {"shadowColor"}, {"cornerRadius"}, {"clipShape"}, {"shape"}, {"scale"}, {"scaleY"},
    {"rotation"}, {"grayscale"}, {"hidden"}, {"radialGradient"}, {"gradientKind"}, {"startRadius"},
    {"endRadius"}, {"containerBackground"},
    {"continuous", "the page draws rounded corners as circular arcs: a continuous curve has no CSS form"},
    {"continuousCorners", "the page draws rounded corners as circular arcs: a continuous curve has no CSS form"},
    {"strokeInside", "the page draws a shape's stroke as its border, which lies inside its box (box-sizing: border-box)"},
    {"material", "the page draws every material as one blur over its own translucent colour"},
    {"gradient", "the standard gradient of one colour: the page fills with the colour itself"},
    {"animation"}, {"scalePulse"}, {"scalePulseCurve"}, {"symbolEffect"},
    {"transition", "the page shows and removes a node at once: a patch has no insertion or removal animation"},
    {"animationValue", "the page animates every change of a node that has an animation; the value it follows matters only to the app"},
    {"interval", "the app redraws a timeline on its own clock; the page draws each tree it is sent"},
    // ---- text ----
    {"text"}, {"run"}, {"styledRuns"}, {"font"}, {"italic"}, {"lineSpacing"}, {"lineLimit"}, {"textAlignment"},
    {"truncation"}, {"tracking"}, {"strikethrough"}, {"textSelection"},
    {"localizationKey", "the text arrives formatted (text); the key is kept for tests that find a text by its key"},
    // ---- images and symbols ----
    {"systemName"}, {"assetName"}, {"renderingMode"}, {"symbolColor"}, {"imageScale"},
    {"resizable", "the page scales every asset image to fit its frame, keeping its proportions (background-size: contain)"},
    {"aspectRatio", "the page scales every asset image to fit its frame, keeping its proportions (background-size: contain)"},
    {"contentMode", "the page scales every asset image to fit its frame, keeping its proportions (background-size: contain)"},
    // ---- controls ----
    {"buttonStyle"}, {"role"}, {"disabled"}, {"isOn"}, {"labelsHidden"}, {"selection"}, {"selected"}, {"tag"},
    {"pickerStyle"}, {"caption"}, {"itemTitles"}, {"itemKinds"}, {"minimum"}, {"maximum"}, {"step"}, {"value"},
    {"total"}, {"progressStyle"}, {"controlSize"}, {"placeholder"}, {"fieldKind"}, {"textFieldStyle"},
    {"keyboardType"}, {"autocorrectionDisabled"}, {"autocapitalization"}, {"textContentType"}, {"submitLabel"},
    {"masked"}, {"focused"}, {"cursor"}, {"revision"}, {"edits"}, {"inserts"}, {"minLines"}, {"maxLines"},
    {"inlineLink"}, {"allowsHitTesting"},
    {"toggleStyle", "the page draws every toggle as a switch"},
    {"contentShape", "the whole box of an element takes clicks on the page, its empty parts too"},
    // ---- gestures and reports ----
    {"dragMinimumDistance"}, {"longPressMinimumDuration"}, {"longPressMaximumDistance"}, {"tracksTouches"},
    {"reportsWidth"}, {"reportsFrame"}, {"sharesTouches"},
    // ---- navigation, bars and presentations ----
    {"navigationTitle"}, {"navigationBarTitleDisplayMode"}, {"placement"}, {"tabViewStyle"}, {"covered"},
    {"inactive"}, {"title"}, {"message"}, {"detents"}, {"dragIndicator"}, {"accept"}, {"maximumBytes"},
    // ---- accessibility and identity ----
    {"accessibilityIdentifier"}, {"accessibilityLabel"}, {"accessibilityHint"}, {"id"},
    {"inert"},  // drawn, but out of reach: no focus, key, click or screen reader (a face slid aside)
    {"popupMenu"},  // a menu the view draws in place: the keyboard's and a screen reader's as the page's popups are
    // ---- shapes and charts ----
    {"points"}, {"closed"}, {"canvasSize"}, {"mark"}, {"xValue"}, {"y"}, {"angle"}, {"innerRadiusRatio"},
    {"angularInset"}, {"symbolSize"}, {"strokeWidth"}, {"xTicks"}, {"xTickLabels"}, {"yTicks"}, {"yTickLabels"},
    {"x", "the page places a mark by xValue and labels the axis from the chart's ticks; the label is kept for tests"},
    {"series", "every chart here draws one series; its name is kept for tests"},
    {"xUnit", "the page places marks by xValue; the unit it counts is kept for tests"},
    {"interpolation", "the page draws every line and area as a centripetal Catmull-Rom curve, the one interpolation the charts use"},
    {"xGrid", "the page draws a grid line at every tick of a chart"},
    {"yGrid", "the page draws a grid line at every tick of a chart"},
    {"category", "a sector's name for tests; the legend beside the chart is a view of its own"},
    // ---- records the app's tests read; the page draws what the view draws with them ----
    {"circleColor", "a record for tests of the colour the status circle's own fill draws"},
    {"outlineColor", "a record for tests of the colour the key row's own outline draws"},
    {"headerColor", "a record for tests of the colour the header's own layers draw"},
    {"complete", "a record for tests of the state the step's own background and mark show"},
    {"swipeOffset", "a record for tests of the offset the card's face is drawn at"},
    // ---- the phone's system pickers and widgets ----
    {"broadcastExtensionBundleId", "the phone's broadcast picker's own setting; the page draws the picker as the button the view gives it"},
    {"showsMicrophoneButton", "the phone's broadcast picker's own setting; the page draws the picker as the button the view gives it"},
    {"widgetAccentable", "the page draws widgets in full colour: no tinted rendering happens here"},
    {"contentTransition", "the page replaces a count's digits without rolling them"},
    {"widgetURL", "the tap handler set beside it opens the URL; the URL is kept for tests"},
    {"linkURL", "the button's action opens the URL; the URL is kept for tests"},
    {"keylineTint", "the host strokes the island in this colour beside it; the tint is kept for tests"},
    {"region", "the island's layout places each region; its name is kept for tests"},
    {"preview", "a gallery preview is drawn disabled, set beside it; the flag is kept for tests"},
    {"widgetFamily", "the widget's frame is set beside it; the family's name is kept for tests"},
    {"systemActionForegroundColor", "no system action button is drawn beside a live activity's banner here"},
};

// The table's entry for `name` (its family's entry for "padding.top"), or none.
constexpr const NodeProperty* nodeProperty(std::string_view name) {
  for (const auto& p : kNodeProperties)
    if (p.name == name) return &p;
  for (const auto& p : kNodeProperties)
    if (p.name.ends_with('.') && name.starts_with(p.name)) return &p;
  return nullptr;
}


// ---- typed keys ----

// The types of a property that takes either of several (a fill: a colour or a gradient).
template <class... Ts>
struct OneOf {};
using Numbers = std::vector<double>;
using Strings = std::vector<std::string>;

namespace property_detail {
// The entry of the table a key stands for: a key whose name is not in the table stops the
// compile here (a consteval function that does not reach its end yields no constant).
consteval const NodeProperty* entryNamed(std::string_view name, bool family) {
  for (const auto& p : kNodeProperties)
    if (p.name == name && p.name.ends_with('.') == family) return &p;
  throw "not a property in the table of node properties";
}

// Whether a value of type U may be set on a property of type T: exactly a bool for a flag, a
// number (not a bool nor a character) for a number, a text for a text, else what converts.
template <class T, class U>
constexpr bool takesOne() {
  using V = std::remove_cvref_t<U>;
  if constexpr (std::same_as<T, bool>) return std::same_as<V, bool>;
  else if constexpr (std::same_as<T, double>)
    return std::is_arithmetic_v<V> && !std::same_as<V, bool> && !std::same_as<V, char>;
  else if constexpr (std::same_as<T, std::string>) return !std::is_arithmetic_v<V> && std::is_convertible_v<U, std::string>;
  else return std::is_convertible_v<U, T>;
}
template <class T, class U>
struct Takes {
  static constexpr bool value = takesOne<T, U>();
};
template <class... Ts, class U>
struct Takes<OneOf<Ts...>, U> {
  static constexpr bool value = (takesOne<Ts, U>() || ...);
};
// Whether a property of type T holds values of type H (a read: `color(prop::fill)`).
template <class T, class H>
struct Holds {
  static constexpr bool value = std::same_as<T, H>;
};
template <class... Ts, class H>
struct Holds<OneOf<Ts...>, H> {
  static constexpr bool value = (std::same_as<Ts, H> || ...);
};
}  // namespace property_detail

template <class T, class U>
concept PropertyTakes = property_detail::Takes<T, U>::value;
template <class T, class H>
concept PropertyHolds = property_detail::Holds<T, H>::value;

// A property of the table, with the type of its values.
template <class T>
class PropertyKey {
public:
  using Type = T;
  consteval PropertyKey(const char* name) : entry_(property_detail::entryNamed(name, false)) {}
  constexpr std::string_view name() const { return entry_->name; }
  constexpr const NodeProperty& entry() const { return *entry_; }
  constexpr bool drawn() const { return entry_->drawn(); }

private:
  const NodeProperty* entry_;
};

// A family of properties ("padding." + edges), whose members are named at run time.
template <class T>
class PropertyFamily {
public:
  using Type = T;
  consteval PropertyFamily(const char* name) : entry_(property_detail::entryNamed(name, true)) {}
  constexpr std::string_view name() const { return entry_->name; }
  std::string member(std::string_view suffix) const { return std::string(entry_->name).append(suffix); }

private:
  const NodeProperty* entry_;
};

namespace prop {
// ---- layout ----
inline constexpr PropertyKey<std::string> alignment{"alignment"};
inline constexpr PropertyKey<double> spacing{"spacing"};
inline constexpr PropertyKey<double> columnSpacing{"columnSpacing"};
inline constexpr PropertyKey<double> rowSpacing{"rowSpacing"};
inline constexpr PropertyKey<Numbers> columns{"columns"};
inline constexpr PropertyKey<Strings> columnKinds{"columnKinds"};
inline constexpr PropertyKey<bool> flowWrap{"flowWrap"};
inline constexpr PropertyKey<double> padding{"padding"};
inline constexpr PropertyFamily<double> paddingEdges{"padding."};
inline constexpr PropertyKey<double> margin{"margin"};
inline constexpr PropertyFamily<double> marginEdges{"margin."};
inline constexpr PropertyKey<double> width{"width"};
inline constexpr PropertyKey<double> height{"height"};
inline constexpr PropertyKey<double> minWidth{"minWidth"};
inline constexpr PropertyKey<double> maxWidth{"maxWidth"};
inline constexpr PropertyKey<double> minHeight{"minHeight"};
inline constexpr PropertyKey<double> maxHeight{"maxHeight"};
inline constexpr PropertyKey<double> widthFraction{"widthFraction"};
inline constexpr PropertyKey<std::string> frameAlignment{"frameAlignment"};
inline constexpr PropertyKey<bool> fixedSizeHorizontal{"fixedSizeHorizontal"};
inline constexpr PropertyKey<bool> fixedSizeVertical{"fixedSizeVertical"};
inline constexpr PropertyKey<Numbers> offset{"offset"};
inline constexpr PropertyKey<double> minLength{"minLength"};
inline constexpr PropertyKey<std::string> axis{"axis"};
inline constexpr PropertyKey<bool> showsIndicators{"showsIndicators"};
inline constexpr PropertyKey<double> scrollIndicatorsBottomInset{"scrollIndicatorsBottomInset"};
inline constexpr PropertyKey<std::string> scrollTarget{"scrollTarget"};
inline constexpr PropertyKey<std::string> scrollAnchor{"scrollAnchor"};
inline constexpr PropertyKey<std::string> scrollAnimation{"scrollAnimation"};
inline constexpr PropertyKey<double> scrollRevision{"scrollRevision"};
inline constexpr PropertyKey<std::string> scrollContentBackground{"scrollContentBackground"};
// true, or the edges ("all")
inline constexpr PropertyKey<OneOf<bool, std::string>> ignoresSafeArea{"ignoresSafeArea"};
inline constexpr PropertyKey<bool> joinedStack{"joinedStack"};
// ---- lists, sections and rows ----
inline constexpr PropertyKey<std::string> listStyle{"listStyle"};
inline constexpr PropertyKey<double> rowInsetTop{"rowInset.top"};
inline constexpr PropertyKey<double> rowInsetLeading{"rowInset.leading"};
inline constexpr PropertyKey<double> rowInsetBottom{"rowInset.bottom"};
inline constexpr PropertyKey<double> rowInsetTrailing{"rowInset.trailing"};
inline constexpr PropertyKey<std::string> listRowSeparator{"listRowSeparator"};
// a section's footer text, or true on the node that is a section's footer view
inline constexpr PropertyKey<OneOf<std::string, bool>> footer{"footer"};
inline constexpr PropertyKey<std::string> edge{"edge"};
inline constexpr PropertyKey<bool> allowsFullSwipe{"allowsFullSwipe"};
inline constexpr PropertyKey<bool> lazy{"lazy"};
inline constexpr PropertyKey<double> count{"count"};
inline constexpr PropertyKey<double> first{"first"};
inline constexpr PropertyKey<double> built{"built"};
inline constexpr PropertyKey<double> estimatedRowHeight{"estimatedRowHeight"};
inline constexpr PropertyKey<bool> isExpanded{"isExpanded"};
// ---- look ----
inline constexpr PropertyKey<OneOf<Color, Gradient>> background{"background"};
inline constexpr PropertyKey<OneOf<Color, Gradient>> foreground{"foreground"};
inline constexpr PropertyKey<Color> tint{"tint"};
inline constexpr PropertyKey<OneOf<Color, Gradient>> fill{"fill"};
inline constexpr PropertyKey<OneOf<Color, Gradient>> stroke{"stroke"};
inline constexpr PropertyKey<double> lineWidth{"lineWidth"};
inline constexpr PropertyKey<double> dash{"dash"};
inline constexpr PropertyKey<double> opacity{"opacity"};
inline constexpr PropertyKey<double> blur{"blur"};
inline constexpr PropertyKey<Gradient> mask{"mask"};
inline constexpr PropertyKey<Numbers> shadow{"shadow"};
inline constexpr PropertyKey<Color> shadowColor{"shadowColor"};
inline constexpr PropertyKey<double> cornerRadius{"cornerRadius"};
inline constexpr PropertyKey<std::string> clipShape{"clipShape"};
inline constexpr PropertyKey<std::string> shape{"shape"};
inline constexpr PropertyKey<double> scale{"scale"};
inline constexpr PropertyKey<double> scaleY{"scaleY"};
inline constexpr PropertyKey<double> rotation{"rotation"};
inline constexpr PropertyKey<double> grayscale{"grayscale"};
inline constexpr PropertyKey<bool> hidden{"hidden"};
inline constexpr PropertyKey<Numbers> radialGradient{"radialGradient"};
inline constexpr PropertyKey<std::string> gradientKind{"gradientKind"};
inline constexpr PropertyKey<double> startRadius{"startRadius"};
inline constexpr PropertyKey<double> endRadius{"endRadius"};
inline constexpr PropertyKey<Color> containerBackground{"containerBackground"};
inline constexpr PropertyKey<bool> continuous{"continuous"};
inline constexpr PropertyKey<bool> continuousCorners{"continuousCorners"};
inline constexpr PropertyKey<bool> strokeInside{"strokeInside"};
inline constexpr PropertyKey<std::string> material{"material"};
inline constexpr PropertyKey<std::string> gradient{"gradient"};
inline constexpr PropertyKey<std::string> animation{"animation"};
inline constexpr PropertyKey<Numbers> scalePulse{"scalePulse"};
inline constexpr PropertyKey<std::string> scalePulseCurve{"scalePulseCurve"};
inline constexpr PropertyKey<std::string> symbolEffect{"symbolEffect"};
inline constexpr PropertyKey<std::string> transition{"transition"};
inline constexpr PropertyKey<std::string> animationValue{"animationValue"};
inline constexpr PropertyKey<double> interval{"interval"};
// ---- text ----
inline constexpr PropertyKey<std::string> text{"text"};
inline constexpr PropertyKey<std::string> run{"run"};
inline constexpr PropertyKey<bool> styledRuns{"styledRuns"};
inline constexpr PropertyKey<Font> font{"font"};
inline constexpr PropertyKey<bool> italic{"italic"};
inline constexpr PropertyKey<double> lineSpacing{"lineSpacing"};
inline constexpr PropertyKey<double> lineLimit{"lineLimit"};
inline constexpr PropertyKey<std::string> textAlignment{"textAlignment"};
inline constexpr PropertyKey<std::string> truncation{"truncation"};
inline constexpr PropertyKey<double> tracking{"tracking"};
// true (a line in the text's colour) or the line's colour
inline constexpr PropertyKey<OneOf<bool, Color>> strikethrough{"strikethrough"};
inline constexpr PropertyKey<bool> textSelection{"textSelection"};
inline constexpr PropertyKey<std::string> localizationKey{"localizationKey"};
// ---- images and symbols ----
inline constexpr PropertyKey<std::string> systemName{"systemName"};
inline constexpr PropertyKey<std::string> assetName{"assetName"};
inline constexpr PropertyKey<std::string> renderingMode{"renderingMode"};
inline constexpr PropertyKey<Color> symbolColor{"symbolColor"};
inline constexpr PropertyKey<std::string> imageScale{"imageScale"};
inline constexpr PropertyKey<bool> resizable{"resizable"};
inline constexpr PropertyKey<std::string> aspectRatio{"aspectRatio"};
inline constexpr PropertyKey<std::string> contentMode{"contentMode"};
// ---- controls ----
inline constexpr PropertyKey<std::string> buttonStyle{"buttonStyle"};
inline constexpr PropertyKey<std::string> role{"role"};
inline constexpr PropertyKey<bool> disabled{"disabled"};
inline constexpr PropertyKey<bool> isOn{"isOn"};
inline constexpr PropertyKey<bool> labelsHidden{"labelsHidden"};
// a picker's tag, or a text editor's cursor
inline constexpr PropertyKey<OneOf<std::string, double>> selection{"selection"};
inline constexpr PropertyKey<bool> selected{"selected"};
inline constexpr PropertyKey<std::string> tag{"tag"};
inline constexpr PropertyKey<std::string> pickerStyle{"pickerStyle"};
inline constexpr PropertyKey<std::string> caption{"caption"};
inline constexpr PropertyKey<Strings> itemTitles{"itemTitles"};
inline constexpr PropertyKey<Strings> itemKinds{"itemKinds"};
inline constexpr PropertyKey<double> minimum{"minimum"};
inline constexpr PropertyKey<double> maximum{"maximum"};
inline constexpr PropertyKey<double> step{"step"};
// a slider's or a progress's number, or a field's text
inline constexpr PropertyKey<OneOf<double, std::string>> value{"value"};
inline constexpr PropertyKey<double> total{"total"};
inline constexpr PropertyKey<std::string> progressStyle{"progressStyle"};
inline constexpr PropertyKey<std::string> controlSize{"controlSize"};
inline constexpr PropertyKey<std::string> placeholder{"placeholder"};
inline constexpr PropertyKey<std::string> fieldKind{"fieldKind"};
inline constexpr PropertyKey<std::string> textFieldStyle{"textFieldStyle"};
inline constexpr PropertyKey<std::string> keyboardType{"keyboardType"};
inline constexpr PropertyKey<bool> autocorrectionDisabled{"autocorrectionDisabled"};
inline constexpr PropertyKey<std::string> autocapitalization{"autocapitalization"};
inline constexpr PropertyKey<std::string> textContentType{"textContentType"};
inline constexpr PropertyKey<std::string> submitLabel{"submitLabel"};
inline constexpr PropertyKey<bool> masked{"masked"};
inline constexpr PropertyKey<bool> focused{"focused"};
inline constexpr PropertyKey<double> cursor{"cursor"};
inline constexpr PropertyKey<double> revision{"revision"};
inline constexpr PropertyKey<Numbers> edits{"edits"};
inline constexpr PropertyKey<Strings> inserts{"inserts"};
inline constexpr PropertyKey<double> minLines{"minLines"};
inline constexpr PropertyKey<double> maxLines{"maxLines"};
inline constexpr PropertyKey<bool> inlineLink{"inlineLink"};
inline constexpr PropertyKey<bool> allowsHitTesting{"allowsHitTesting"};
inline constexpr PropertyKey<std::string> toggleStyle{"toggleStyle"};
inline constexpr PropertyKey<std::string> contentShape{"contentShape"};
// ---- gestures and reports ----
inline constexpr PropertyKey<double> dragMinimumDistance{"dragMinimumDistance"};
inline constexpr PropertyKey<double> longPressMinimumDuration{"longPressMinimumDuration"};
inline constexpr PropertyKey<double> longPressMaximumDistance{"longPressMaximumDistance"};
inline constexpr PropertyKey<bool> tracksTouches{"tracksTouches"};
inline constexpr PropertyKey<bool> reportsWidth{"reportsWidth"};
inline constexpr PropertyKey<bool> reportsFrame{"reportsFrame"};
// a node that tracks touches lets a drag around it see them too (a key inside the keyboard's swipe)
inline constexpr PropertyKey<bool> sharesTouches{"sharesTouches"};
// ---- navigation, bars and presentations ----
inline constexpr PropertyKey<std::string> navigationTitle{"navigationTitle"};
inline constexpr PropertyKey<std::string> navigationBarTitleDisplayMode{"navigationBarTitleDisplayMode"};
inline constexpr PropertyKey<std::string> placement{"placement"};
inline constexpr PropertyKey<std::string> tabViewStyle{"tabViewStyle"};
inline constexpr PropertyKey<bool> covered{"covered"};
inline constexpr PropertyKey<bool> inactive{"inactive"};
inline constexpr PropertyKey<std::string> title{"title"};
inline constexpr PropertyKey<std::string> message{"message"};
inline constexpr PropertyKey<Strings> detents{"detents"};
inline constexpr PropertyKey<std::string> dragIndicator{"dragIndicator"};
inline constexpr PropertyKey<Strings> accept{"accept"};
inline constexpr PropertyKey<double> maximumBytes{"maximumBytes"};
// ---- accessibility and identity ----
inline constexpr PropertyKey<std::string> accessibilityIdentifier{"accessibilityIdentifier"};
inline constexpr PropertyKey<std::string> accessibilityLabel{"accessibilityLabel"};
inline constexpr PropertyKey<std::string> accessibilityHint{"accessibilityHint"};
inline constexpr PropertyKey<std::string> id{"id"};
inline constexpr PropertyKey<bool> inert{"inert"};
inline constexpr PropertyKey<bool> popupMenu{"popupMenu"};
// ---- shapes and charts ----
inline constexpr PropertyKey<Numbers> points{"points"};
inline constexpr PropertyKey<bool> closed{"closed"};
inline constexpr PropertyKey<Numbers> canvasSize{"canvasSize"};
inline constexpr PropertyKey<std::string> mark{"mark"};
inline constexpr PropertyKey<double> xValue{"xValue"};
// a mark's number, or a bar's category
inline constexpr PropertyKey<OneOf<double, std::string>> y{"y"};
inline constexpr PropertyKey<double> angle{"angle"};
inline constexpr PropertyKey<double> innerRadiusRatio{"innerRadiusRatio"};
inline constexpr PropertyKey<double> angularInset{"angularInset"};
inline constexpr PropertyKey<double> symbolSize{"symbolSize"};
inline constexpr PropertyKey<double> strokeWidth{"strokeWidth"};
// a chart's axis ticks: their values and, one for each, their labels
inline constexpr PropertyKey<Numbers> xTicks{"xTicks"};
inline constexpr PropertyKey<Strings> xTickLabels{"xTickLabels"};
inline constexpr PropertyKey<Numbers> yTicks{"yTicks"};
inline constexpr PropertyKey<Strings> yTickLabels{"yTickLabels"};
inline constexpr PropertyKey<std::string> x{"x"};
inline constexpr PropertyKey<std::string> series{"series"};
inline constexpr PropertyKey<std::string> xUnit{"xUnit"};
inline constexpr PropertyKey<std::string> interpolation{"interpolation"};
inline constexpr PropertyKey<bool> xGrid{"xGrid"};
inline constexpr PropertyKey<bool> yGrid{"yGrid"};
inline constexpr PropertyKey<std::string> category{"category"};
// ---- records the app's tests read ----
inline constexpr PropertyKey<Color> circleColor{"circleColor"};
inline constexpr PropertyKey<Color> outlineColor{"outlineColor"};
inline constexpr PropertyKey<Color> headerColor{"headerColor"};
inline constexpr PropertyKey<bool> complete{"complete"};
inline constexpr PropertyKey<double> swipeOffset{"swipeOffset"};
// ---- the phone's system pickers and widgets ----
inline constexpr PropertyKey<std::string> broadcastExtensionBundleId{"broadcastExtensionBundleId"};
inline constexpr PropertyKey<bool> showsMicrophoneButton{"showsMicrophoneButton"};
inline constexpr PropertyKey<bool> widgetAccentable{"widgetAccentable"};
inline constexpr PropertyKey<std::string> contentTransition{"contentTransition"};
inline constexpr PropertyKey<std::string> widgetURL{"widgetURL"};
inline constexpr PropertyKey<std::string> linkURL{"linkURL"};
inline constexpr PropertyKey<Color> keylineTint{"keylineTint"};
inline constexpr PropertyKey<std::string> region{"region"};
inline constexpr PropertyKey<bool> preview{"preview"};
inline constexpr PropertyKey<std::string> widgetFamily{"widgetFamily"};
inline constexpr PropertyKey<Color> systemActionForegroundColor{"systemActionForegroundColor"};
}  // namespace prop

}  // namespace orvale::ui
