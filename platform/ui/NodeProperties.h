#pragma once
// The properties a view may set on a node, in one table: each one is drawn by the web page (a
// module of resources/web/page reads it), or it is left undrawn there on purpose, with the reason
// beside it. Modifiers and screens set properties by name (Node::set), so nothing else would notice
// a name the page never reads: support_tests' PageProperties suite holds every name the sources set
// against this table, and the table against the page. A new property is added here with what the
// page does with it. A name ending in "." is a family ("padding." is "padding.top",
// "padding.horizontal", …).

#include <string_view>

namespace orvale::ui {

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
    {"reportsWidth"}, {"reportsFrame"},
    // ---- navigation, bars and presentations ----
    {"navigationTitle"}, {"navigationBarTitleDisplayMode"}, {"placement"}, {"tabViewStyle"}, {"covered"},
    {"inactive"}, {"title"}, {"message"}, {"detents"}, {"dragIndicator"}, {"accept"}, {"maximumBytes"},
    // ---- accessibility and identity ----
    {"accessibilityIdentifier"}, {"accessibilityLabel"}, {"accessibilityHint"}, {"id"},
    {"inert"},  // drawn, but out of reach: no focus, key, click or screen reader (a face slid aside)
    {"popupMenu"},  // a menu the view draws in place: the keyboard's and a screen reader's as the page's popups are
    // ---- shapes and charts ----
    {"points"}, {"closed"}, {"canvasSize"}, {"mark"}, {"xValue"}, {"y"}, {"angle"}, {"innerRadiusRatio"},
    {"angularInset"}, {"symbolSize"}, {"strokeWidth"},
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

}  // namespace orvale::ui
