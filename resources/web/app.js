// The page side of the web renderer: draws the tree the app sends, applies its patches by
// node id (so a focused field keeps its focus, caret and typed text), and sends events back.

const token = new URL(import.meta.url).searchParams.get("token") || "";
const els = new Map();
let socket = null;

const SYMBOLS = {
  "mic": "mic", "mic.fill": "mic", "mic.slash": "mic_off", "star": "star_border", "star.fill": "star",
  "checkmark": "check", "checkmark.circle": "check_circle_outline", "checkmark.circle.fill": "check_circle",
  "xmark": "close", "xmark.circle.fill": "cancel", "gear": "settings", "gearshape": "settings", "house": "home",
  "house.fill": "home", "trash": "delete", "trash.fill": "delete", "globe": "language", "lock": "lock_outline",
  "lock.fill": "lock", "lock.shield": "security", "eye": "visibility", "eye.slash": "visibility_off",
  "arrow.down.circle": "download", "arrow.down.circle.fill": "download", "waveform": "graphic_eq",
  "sparkles": "auto_awesome", "brain": "psychology", "brain.head.profile": "psychology", "server.rack": "dns",
  "exclamationmark.triangle": "warning_amber", "exclamationmark.triangle.fill": "warning", "info.circle": "info",
  "chevron.right": "chevron_right", "chevron.left": "chevron_left", "chevron.down": "expand_more",
  "plus": "add", "minus": "remove", "doc.on.doc": "content_copy", "square.and.arrow.up": "ios_share",
  "ellipsis": "more_horiz", "ellipsis.circle": "more_horiz", "person": "person", "person.fill": "person",
  "person.2": "people_outline", "person.circle.fill": "account_circle",   "calendar.badge.clock": "pending_actions",   "keyboard": "keyboard", "bolt": "bolt", "bolt.fill": "bolt", "cpu": "memory", "icloud": "cloud",
  "network": "lan", "wifi": "wifi", "wifi.slash": "wifi_off", "magnifyingglass": "search", "text.bubble": "chat",
  "translate": "translate", "character.bubble": "translate", "shield": "shield", "shield.fill": "shield",
  "lock.shield.fill": "security", "chart.pie.fill": "pie_chart", "stethoscope": "medical_services",
  "info.circle.fill": "info", "arrow.up.right": "north_east", "gearshape.2.fill": "settings_suggest",
  "waveform.badge.exclamationmark": "graphic_eq", "character.textbox": "text_fields", "character.book.closed.fill": "menu_book",
  "waveform.badge.mic": "settings_voice", "doc.text": "description", "app.fill": "apps", "mic.slash.fill": "mic_off",
  "rectangle.dashed": "crop_free", "rectangle.dashed.badge.record": "screen_share", "headphones": "headphones",
  "airpodspro": "headset", "hand.tap.fill": "touch_app", "arrow.left.arrow.right": "swap_horiz",
  "text.viewfinder": "document_scanner", "app.badge.checkmark": "apps",   "play.circle.fill": "play_circle", "link.badge.plus": "add_link", "line.3.horizontal": "menu",
  "message.fill": "chat_bubble", "heart.fill": "favorite", "note.text": "sticky_note_2",
  "creditcard.fill": "credit_card", "heart.circle.fill": "favorite", "gamecontroller.fill": "sports_esports",   "hand.raised.fill": "back_hand", "clock": "schedule", "arrow.clockwise": "refresh", "stop.fill": "stop",
  "play.fill": "play_arrow", "pause.fill": "pause", "record.circle": "fiber_manual_record", "stop.circle.fill": "stop_circle", "questionmark.circle": "help_outline", "link": "link",
  "1.circle": "looks_one", "2.circle": "looks_two", "3.circle": "looks_3", "4.circle": "looks_4",
  "icloud.fill": "cloud", "icloud.and.arrow.up": "cloud_upload", "icloud.and.arrow.down": "cloud_download",
  "internaldrive": "storage", "macbook.and.iphone": "devices", "doc.text.magnifyingglass": "find_in_page",
  "xmark.shield.fill": "gpp_bad",
  "apple.logo": "phone_iphone", "iphone": "phone_iphone", "key": "vpn_key", "key.fill": "vpn_key",
  "circle": "radio_button_unchecked", "circle.fill": "circle", "xmark.octagon.fill": "report",
  "cloud": "cloud", "folder": "folder", "folder.fill": "folder", "desktopcomputer": "computer", "laptopcomputer": "laptop", "text.alignleft": "notes",
  "wand.and.stars": "auto_fix_high", "slider.horizontal.3": "tune", "square.stack.3d.up": "layers",
  "touchid": "fingerprint", "faceid": "face", "opticid": "remove_red_eye",
  "mic.badge.plus": "mic", "timer": "timer", "waveform.circle.fill": "graphic_eq",
  "link.circle.fill": "link", "arrow.up.left": "north_west", "pencil": "edit", "envelope.fill": "email",
  "briefcase.fill": "work", "face.smiling.fill": "sentiment_satisfied", "circle.slash": "block",
  "person.crop.circle.dashed": "person_outline", "person.2.circle": "people", "text.badge.star": "stars",
  "text.word.spacing": "short_text", "exclamationmark": "priority_high", "chevron.up": "expand_less",
  // the keyboard's keys, toolbar and panels
  "delete.left": "backspace", "delete.left.fill": "backspace", "shift": "keyboard_capslock", "shift.fill": "arrow_upward",
  "capslock.fill": "keyboard_capslock", "face.smiling": "sentiment_satisfied", "gearshape.fill": "settings",
  "arrow.uturn.backward": "undo", "doc.on.clipboard": "content_paste", "person.crop.circle": "account_circle",
  "return": "keyboard_return", "globe.americas.fill": "public", "text.bubble.fill": "chat",
  "wand.and.stars.inverse": "auto_fix_high", "arrow.triangle.2.circlepath": "sync", "exclamationmark.bubble": "feedback",
  "arrow.up.right.square": "open_in_new", "textformat.size": "format_size", "hand.tap": "touch_app",
  "character.cursor.ibeam": "text_fields", "keyboard.chevron.compact.down": "keyboard_hide",
  "xmark.circle": "highlight_off", "checkmark.seal": "verified", "pin.fill": "push_pin", "pin": "push_pin",
  "plus.circle.fill": "add_circle", "text.quote": "format_quote", "flag.fill": "flag", "arrow.turn.down.left": "keyboard_return",
  "hand.thumbsup.fill": "thumb_up", "hand.thumbsdown.fill": "thumb_down",
  "pin.slash": "push_pin", "doc.on.doc.fill": "content_copy", "clock.arrow.circlepath": "history",
  "arrow.right": "arrow_forward", "arrow.left": "arrow_back", "mic.circle.fill": "mic",
  // the keyboard's quick settings
  "flag": "flag",
  // the webhook templates
  "bubble.left.fill": "chat_bubble", "doc.text.fill": "description",
  // the conversation contexts: domains, enter key, autocomplete, formatting and the hub
  "person.badge.plus": "person_add", "person.circle": "account_circle", "cross.case.fill": "medical_services", "building.columns.fill": "account_balance", "chevron.left.forwardslash.chevron.right": "code", "chart.line.uptrend.xyaxis": "trending_up", "atom": "science", "megaphone.fill": "campaign", "person.2.fill": "group", "hammer.fill": "construction", "graduationcap.fill": "school", "text.badge.checkmark": "spellcheck", "paperplane": "send", "paperplane.fill": "send", "cpu.fill": "memory", "textformat": "text_format", "briefcase": "work_outline", "arrow.down.right.and.arrow.up.left": "compress", "list.bullet": "format_list_bulleted", "arrow.counterclockwise": "restart_alt", "calendar": "calendar_today", "square.grid.2x2.fill": "apps",
  // the knowledge base's document picker
  "doc.fill": "description", "arrow.up.doc.fill": "upload_file",
  // the Power Mode action kinds
  "selection.pin.in.out": "highlight_alt", "doc": "insert_drive_file", "apps.iphone": "apps",
  "waveform.badge.plus": "library_music", "photo.badge.plus": "add_photo_alternate", "doc.richtext.fill": "picture_as_pdf",
  "bolt.horizontal.fill": "electric_bolt",
  // the action editors and their sheets
  "arrow.down.doc": "download", "arrow.up.doc": "upload_file", "doc.badge.plus": "note_add", "rectangle.stack": "layers",
  "arrow.up": "arrow_upward", "arrow.down": "arrow_downward",
  // the Power Mode screens: the list, its cards, the app assignment and the icon picker's 94
  "bolt.circle": "offline_bolt", "archivebox.fill": "archive", "tray.and.arrow.up.fill": "unarchive", "books.vertical.fill": "library_books",
  "plus.app": "add_box", "folder.badge.plus": "create_new_folder", "minus.circle.fill": "remove_circle",
  "lightbulb.fill": "lightbulb", "target": "track_changes", "tray.fill": "inbox",
  "chart.bar.fill": "bar_chart", "list.bullet.clipboard.fill": "assignment", "bookmark.fill": "bookmark",
  "bubble.left.and.bubble.right.fill": "forum", "quote.bubble.fill": "format_quote", "bell.fill": "notifications",
  "phone.fill": "call", "video.fill": "videocam", "envelope.open.fill": "drafts", "terminal.fill": "terminal",
  "memorychip.fill": "memory", "externaldrive.fill": "storage", "wrench.and.screwdriver.fill": "build", "command": "keyboard_command_key",
  "paintbrush.fill": "brush", "pencil.tip": "edit", "theatermasks.fill": "theater_comedy", "film.fill": "movie", "music.note": "music_note",
  "camera.fill": "photo_camera", "photo.fill": "image", "paintpalette.fill": "palette", "building.2.fill": "apartment",
  "mountain.2.fill": "landscape", "leaf.fill": "eco", "sun.max.fill": "light_mode", "moon.fill": "dark_mode", "cloud.fill": "cloud",
  "drop.fill": "water_drop", "airplane": "flight", "car.fill": "directions_car", "checkmark.seal.fill": "verified",
  "questionmark.circle.fill": "help", "flame.fill": "local_fire_department", "figure.run": "directions_run",
  "figure.mind.and.body": "self_improvement", "eye.fill": "visibility", "sportscourt.fill": "sports_basketball",
  "dumbbell.fill": "fitness_center", "trophy.fill": "emoji_events", "forward.fill": "fast_forward", "speaker.wave.3.fill": "volume_up",
  "record.circle.fill": "radio_button_checked", "cart.fill": "shopping_cart", "bag.fill": "shopping_bag", "banknote.fill": "payments",
  "gift.fill": "redeem", "tag.fill": "sell", "percent": "percent", "person.3.fill": "groups",
  // the Power Mode run screens
  "number": "tag", "number.circle.fill": "tag", "bubble.left.and.text.bubble.right.fill": "forum",
  "arrow.right.circle.fill": "arrow_circle_right", "infinity": "all_inclusive",
  "magnifyingglass.circle.fill": "saved_search", "clock.fill": "schedule",
  // status marks, filters, charts' categories and the other screens' symbols
  "text.cursor": "edit_note", "play.circle": "play_circle_outline",
  "line.3.horizontal.decrease.circle": "filter_list", "line.3.horizontal.decrease.circle.fill": "filter_alt",
  "dollarsign.circle": "paid", "dollarsign.circle.fill": "paid", "circle.dashed": "radio_button_unchecked",
  "circle.dotted": "pending", "chevron.up.chevron.down": "unfold_more", "square.grid.2x2": "grid_view",
  "square.grid.3x3": "grid_on", "textformat.abc": "abc", "wrench.fill": "build", "bell": "notifications_none",
  "bolt.horizontal": "electric_bolt", "bolt.slash": "flash_off", "speaker.wave.2": "volume_up", "speaker.slash.fill": "volume_off",
  "bird": "flutter_dash", "checkmark.shield": "verified_user", "checkmark.shield.fill": "verified_user",
  "checkmark.square.fill": "check_box", "person.3": "groups", "person.crop.square": "account_box",
  "globe.badge.chevron.backward": "travel_explore", "rectangle.split.3x3.fill": "grid_on",
  "arrow.up.circle.fill": "arrow_circle_up", "arrow.triangle.2.circlepath.circle.fill": "sync",
  "minus.circle": "remove_circle_outline", "plus.circle": "add_circle_outline",
  "person.2.wave.2": "record_voice_over", "questionmark": "question_mark", "arrow.clockwise.circle": "autorenew",
  "arrow.down.doc.fill": "file_download", "arrow.left.circle": "arrow_circle_left",
  "arrow.right.circle": "arrow_circle_right", "arrow.triangle.branch": "alt_route", "arrow.turn.up.left": "reply",
  "calendar.badge.plus": "edit_calendar", "doc.badge.gearshape": "settings_applications",
  "doc.fill.badge.plus": "note_add", "doc.richtext": "article", "doc.text.below.ecg": "monitor_heart",
  "exclamationmark.circle": "error_outline", "internaldrive.fill": "storage", "link.circle": "link",
  "list.number": "format_list_numbered", "message.badge.filled.fill": "mark_chat_unread",
  "quote.bubble": "format_quote", "quote.opening": "format_quote", "text.book.closed.fill": "menu_book",
  "text.justify.left": "format_align_left", "waveform.slash": "voice_over_off", "display": "monitor",
  "at": "alternate_email", "hourglass": "hourglass_empty", "scissors": "content_cut", "tablecells": "table_chart",
  "antenna.radiowaves.left.and.right": "cell_tower",
};
// What a symbol stands for, said by a screen reader where the symbol is all a control shows (a
// bar's "+", a close cross, an icon picker's cell). A name not here is said as its own words
// without its last ".fill", ".circle" or ".square" ("paintbrush.fill" is "Paintbrush").
const SYMBOL_NAMES = {
  "xmark": "Close", "xmark.circle": "Close", "xmark.circle.fill": "Close", "plus": "Add", "plus.circle": "Add",
  "plus.circle.fill": "Add", "plus.app": "Add", "minus": "Remove", "minus.circle": "Remove", "minus.circle.fill": "Remove",
  "mic": "Record", "mic.fill": "Record", "mic.circle.fill": "Record", "mic.slash": "Microphone off", "mic.slash.fill": "Microphone off",
  "stop.fill": "Stop", "stop.circle.fill": "Stop", "record.circle": "Record", "record.circle.fill": "Record",
  "play.fill": "Play", "play.circle": "Play", "play.circle.fill": "Play", "pause.fill": "Pause", "forward.fill": "Forward",
  "gear": "Settings", "gearshape": "Settings", "gearshape.fill": "Settings", "gearshape.2.fill": "Advanced settings",
  "slider.horizontal.3": "Options", "ellipsis": "More", "ellipsis.circle": "More",
  "line.3.horizontal.decrease.circle": "Filter", "line.3.horizontal.decrease.circle.fill": "Filter", "line.3.horizontal": "Menu",
  "trash": "Delete", "trash.fill": "Delete", "delete.left": "Delete", "delete.left.fill": "Delete", "pencil": "Edit", "pencil.tip": "Pencil",
  "doc.on.doc": "Copy", "doc.on.doc.fill": "Copy", "doc.on.clipboard": "Clipboard", "square.and.arrow.up": "Share",
  "magnifyingglass": "Search", "magnifyingglass.circle.fill": "Search", "arrow.clockwise": "Refresh", "arrow.clockwise.circle": "Refresh",
  "arrow.triangle.2.circlepath": "Retry", "arrow.counterclockwise": "Reset", "arrow.uturn.backward": "Undo",
  "chevron.right": "Open", "chevron.left": "Back", "chevron.down": "Show more", "chevron.up": "Show less",
  "chevron.up.chevron.down": "Choose", "arrow.left": "Back", "arrow.right": "Next", "arrow.up": "Move up", "arrow.down": "Move down",
  "arrow.right.circle.fill": "Next", "arrow.up.circle.fill": "Send", "paperplane": "Send", "paperplane.fill": "Send",
  "checkmark": "Done", "checkmark.circle": "Done", "checkmark.circle.fill": "Done", "info.circle": "Information",
  "info.circle.fill": "Information", "questionmark.circle": "Help", "questionmark.circle.fill": "Help", "questionmark": "Help",
  "eye": "Show", "eye.slash": "Hide", "eye.fill": "Eye", "star": "Favourite", "star.fill": "Favourite", "pin": "Pin", "pin.fill": "Pin",
  "pin.slash": "Unpin", "globe": "Language", "globe.americas.fill": "Language", "face.smiling": "Emoji",
  "shift": "Shift", "shift.fill": "Shift", "capslock.fill": "Caps lock", "return": "Return", "arrow.turn.down.left": "Return",
  "keyboard": "Keyboard", "keyboard.chevron.compact.down": "Hide keyboard", "textformat.size": "Text size",
  "translate": "Translate", "character.bubble": "Translate", "text.bubble": "Context", "text.bubble.fill": "Context",
  "person.crop.circle": "Context", "bolt": "Power Mode", "bolt.fill": "Power Mode", "bolt.circle": "Power Mode",
  "sparkles": "AI", "wand.and.stars": "Enhance", "wand.and.stars.inverse": "Enhance", "link": "Link", "link.badge.plus": "Add link",
  "arrow.up.right.square": "Open", "arrow.up.right": "Open", "folder.badge.plus": "New folder", "person.badge.plus": "Add person",
  "doc.badge.plus": "New document", "calendar.badge.plus": "Add to calendar", "archivebox.fill": "Archive",
  "tray.and.arrow.up.fill": "Unarchive", "hand.thumbsup.fill": "Good", "hand.thumbsdown.fill": "Bad", "flag.fill": "Flag",
  "square.grid.2x2": "Grid", "list.bullet": "List", "clock.arrow.circlepath": "History", "doc.on.doc.fill.badge": "Copy",
  "arrow.down.circle": "Download", "arrow.down.circle.fill": "Download", "arrow.up.doc.fill": "Upload", "arrow.down.doc": "Import",
  "arrow.up.doc": "Export", "exclamationmark.triangle": "Warning", "exclamationmark.triangle.fill": "Warning",
  "exclamationmark.circle": "Problem", "lock": "Locked", "lock.fill": "Locked", "waveform": "Audio", "speaker.wave.2": "Play audio",
  "speaker.wave.3.fill": "Speaker", "speaker.slash.fill": "No sound", "person.circle": "Person", "person.fill": "Person", "person.2.fill": "People",
  "chevron.left.forwardslash.chevron.right": "Code", "magnifyingglass.circle": "Search",
  "brain.head.profile": "Mind", "bubble.left.fill": "Speech bubble", "bubble.left.and.bubble.right.fill": "Conversation",
  "quote.bubble.fill": "Quote", "envelope.fill": "Mail", "envelope.open.fill": "Open mail", "doc.text.fill": "Document",
  "doc.fill": "Document", "list.bullet.clipboard.fill": "Checklist", "chart.line.uptrend.xyaxis": "Trend", "chart.bar.fill": "Chart",
  "wrench.and.screwdriver.fill": "Tools", "externaldrive.fill": "Drive", "memorychip.fill": "Memory chip", "cpu.fill": "Processor",
  "server.rack": "Server", "terminal.fill": "Terminal", "network": "Network", "mountain.2.fill": "Mountains", "sun.max.fill": "Sun",
  "figure.run": "Running", "figure.mind.and.body": "Meditation", "sportscourt.fill": "Sports", "building.2.fill": "Buildings",
  "checkmark.seal.fill": "Verified", "house.fill": "Home", "car.fill": "Car", "drop.fill": "Drop", "creditcard.fill": "Credit card",
  "banknote.fill": "Money", "cart.fill": "Cart", "bag.fill": "Bag", "gift.fill": "Gift", "tag.fill": "Tag", "percent": "Percent",
  "paintpalette.fill": "Palette", "theatermasks.fill": "Theatre", "music.note": "Music", "photo.fill": "Photo", "film.fill": "Film",
  "camera.fill": "Camera", "hand.raised.fill": "Hand", "graduationcap.fill": "Education", "megaphone.fill": "Announcement",
  "video.fill": "Video", "phone.fill": "Phone", "bell.fill": "Notifications", "command": "Command",
};
// The words a symbol stands for, as a control's name.
function symbolName(name) {
  const n = String(name || "");
  const known = SYMBOL_NAMES[n] || SYMBOL_NAMES[n.replace(/\.(fill|circle|square)$/, "")];
  if (known) return known;
  const words = n.replace(/(\.(fill|circle|square))+$/, "").split(".").join(" ");
  return words ? words[0].toUpperCase() + words.slice(1) : "";
}
// Image assets that have a file in the client folder (NAME.svg); the others show their initials.
const ASSETS = new Set(["OrvaleLogo", "GlobeKeyboard", "ObsidianIcon"]);
// The icon of a symbol name: its own, or that of the name without a last ".fill", ".circle" or
// ".square" (a symbol a user picked from data). A name with neither draws the stand-in glyph and
// is marked (data-unknown-symbol), so that a test fails on any symbol the page cannot draw.
const glyphOf = (name) => SYMBOLS[name] || SYMBOLS[String(name).replace(/\.(fill|circle|square)$/, "")];
function drawSymbol(el, name) {
  const glyph = glyphOf(name);
  if (el.textContent !== (glyph || "help_outline")) el.textContent = glyph || "help_outline";
  el.dataset.symbol = name;
  el.toggleAttribute("data-unknown-symbol", !glyph);
  // The icon font's ligature ("close", "more_horiz") is no word for a screen reader: the icon is
  // hidden from it, unless the view named the image itself; its control is named (nameControl).
  if (el.hasAttribute("aria-label")) { el.removeAttribute("aria-hidden"); el.setAttribute("role", "img"); }
  else el.setAttribute("aria-hidden", "true");
}

const FONT_SIZES = { largeTitle: 34, title: 28, title2: 22, title3: 20, headline: 17, body: 17, callout: 16,
  subheadline: 15, footnote: 13, caption: 12, caption2: 11 };

// A colour is opaque unless it gives its alpha.
function css(c) {
  if (!c) return "";
  const a = c.a ?? 1;
  if (c.name) {
    const base = `var(--c-${c.name}, ${c.name})`;
    return a >= 1 ? base : `color-mix(in srgb, ${base} ${Math.round(a * 100)}%, transparent)`;
  }
  const [r, g, b] = c.rgb.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
  return `rgba(${r}, ${g}, ${b}, ${a})`;
}
function paint(v) {
  if (v && v.color) return css(v.color);
  if (v && v.gradient) {
    const dir = { top: "bottom", bottom: "top", leading: "right", trailing: "left", topLeading: "bottom right",
      bottomTrailing: "top left" }[v.gradient.start] || "bottom";
    // A stop sits at a distance in points from the start, or back from the end.
    const stops = v.gradient.stops || [];
    const at = (i) => {
      const s = stops[i];
      if (!s) return "";
      return s.fromEnd ? ` calc(100% - ${s.points}px)` : ` ${s.points}px`;
    };
    return `linear-gradient(to ${dir}, ${v.gradient.colors.map((c, i) => css(c) + at(i)).join(", ")})`;
  }
  return "";
}
const px = (v) => (v === "inf" ? "100%" : `${v}px`);
// What a secure field shows while the app holds a secret: always the same, so it tells nothing.
const SECRET_MASK = "\u2022".repeat(8);

function send(id, kind, extra = {}) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: "event", id, kind, ...extra }));
}

const SVG = "http://www.w3.org/2000/svg";
// A size as the app writes it: "893 KB", "4.3 GB" (decimal units).
function byteText(n) {
  const units = ["bytes", "KB", "MB", "GB", "TB"];
  let i = 0;
  while (n >= 1000 && i < units.length - 1) { n /= 1000; i++; }
  return i === 0 ? `${n} bytes` : `${n >= 100 ? Math.round(n) : n.toFixed(1).replace(/\.0$/, "")} ${units[i]}`;
}

// A file that did not reach the app says so in a notice of its own: the chooser may close
// meanwhile (the app was told too), and the reason must stay until the user has read it.
function uploadFailed(text) {
  const notice = make("div", "modal-backdrop alert upload-failure");
  notice.setAttribute("role", "alertdialog");
  const modal = make("div", "modal");
  const title = make("div", "alert-title");
  title.textContent = "The File Was Not Imported";
  const message = make("div", "alert-message");
  message.textContent = text;
  message.dataset.testid = "fileImporter.failure";
  const ok = make("button", "button bordered");
  ok.textContent = "OK";
  ok.dataset.testid = "fileImporter.failureOK";
  ok.addEventListener("click", (e) => { e.stopPropagation(); notice.remove(); });
  modal.append(title, message, ok);
  notice.append(modal);
  notice.style.zIndex = "30";  // above the chooser, in the layer the chooser is shown in
  layerRoot().append(notice);
  ok.focus();
}

function make(tag, cls) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  return e;
}

// ---- gestures: drags with a minimum distance, long presses, measured widths ----
// Characters (grapheme clusters) and UTF-16 offsets, for cursors the app counts in characters.
const segmenter = typeof Intl !== "undefined" && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
function charCount(text) {
  if (!segmenter) return [...text].length;
  let n = 0;
  for (const _ of segmenter.segment(text)) n++;
  return n;
}
function utf16Offset(text, chars) {
  if (!segmenter) return [...text].slice(0, chars).join("").length;
  let n = 0;
  for (const seg of segmenter.segment(text)) { if (n === chars) return seg.index; n++; }
  return text.length;
}

// A field over a long text that the app changes by small edits (the keyboard's host field):
// the app sends the whole text only when it must ("value"), otherwise the edits since the last
// revision, each [revision, at, removed] with its inserted text, offsets in UTF-16 code units, and
// the cursor ("selection") in the same units, so a key costs the same however long the text.
// A page that cannot follow (it came late, or missed an edit) asks for the whole text again.
function followEdits(el, p) {
  let textChanged = false;
  if (typeof p.value === "string") {
    // As any field: an echo of what this page typed is not applied again.
    const at = el._pending.indexOf(p.value);
    if (at >= 0) el._pending.splice(0, at + 1);
    else if (el.value !== p.value) { el.value = p.value; el._pending = []; textChanged = true; }
    el._rev = p.revision;
  } else if (el._rev !== p.revision) {
    const places = p.edits || [], inserts = p.inserts || [];
    let next = 0;
    while (next < inserts.length && places[3 * next] <= el._rev) next++;
    const follows = el._rev !== undefined && el._pending.length === 0 && next < inserts.length &&
      places[3 * next] === el._rev + 1 && places[3 * (inserts.length - 1)] === p.revision;
    if (!follows) {
      // What this page typed and the app has not answered yet is on its way: the app's answer
      // brings the whole text. Otherwise this page is behind and asks for it.
      if (el._pending.length === 0) send(el._id, "text", { flag: true });
      return;
    }
    for (let i = next; i < inserts.length; i++) el.setRangeText(inserts[i], places[3 * i + 1], places[3 * i + 1] + places[3 * i + 2], "preserve");
    el._rev = p.revision;
    textChanged = true;
  }
  // The caret this page last reported coming back over an unchanged text is its echo: the
  // user's selection stays whole (Ctrl+A then Delete removed one character when the echo of the
  // select-all's caret collapsed the selection first).
  const echo = !textChanged && p.selection === el._selection;
  if (el._pending.length === 0 && typeof p.selection === "number" && !echo) {
    // The app moved the cursor (an insertion, a deletion): put the caret there.
    const at = Math.min(p.selection, el.value.length);
    if (el.selectionStart !== at || el.selectionEnd !== at) el.setSelectionRange(at, at);
    el._selection = at;
  }
  if (p.focused === true && document.activeElement !== el) el.focus();
}

// A pointer held on an element that takes drags or long presses; one at a time per element.
function attachGestures(el) {
  if (el._gestures) return;
  el._gestures = true;
  let start = null, samples = [], dragging = false, pressTimer = null, moved = 0, suppressClick = false;
  el.addEventListener("pointerdown", (e) => {
    if (!el._p.dragMinimumDistance && el._p.longPressMinimumDuration === undefined) return;
    if (e._touchNode && !el._p.dragMinimumDistance) return;  // a shared touch: only a drag sees it
    start = { x: e.clientX, y: e.clientY, t: performance.now() };
    samples = [{ x: 0, y: 0, t: start.t }];
    dragging = false; moved = 0;
    if (el._p.longPressMinimumDuration !== undefined && el._h.includes("longPress") && !e._touchNode) {
      const ms = el._p.longPressMinimumDuration * 1000;
      pressTimer = setTimeout(() => {
        pressTimer = null;
        if (!start) return;
        suppressClick = true;
        send(el._id, "longPress", { value: (performance.now() - start.t) / 1000, dx: moved, dy: 0 });
      }, ms);
    }
  });
  const move = (e) => {
    if (!start) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    moved = Math.max(moved, Math.hypot(dx, dy));
    if (pressTimer && moved > (el._p.longPressMaximumDistance ?? 10)) { clearTimeout(pressTimer); pressTimer = null; }
    samples.push({ x: dx, y: dy, t: performance.now() });
    if (samples.length > 8) samples.shift();
    if (!el._p.dragMinimumDistance || !el._h.includes("drag")) return;
    if (!dragging && Math.hypot(dx, dy) >= el._p.dragMinimumDistance) dragging = true;
    if (dragging) send(el._id, "drag", { dx, dy });
  };
  const end = (e) => {
    if (!start) return;
    if (pressTimer) { clearTimeout(pressTimer); pressTimer = null; }
    if (dragging) {
      const dx = e.clientX - start.x, dy = e.clientY - start.y;
      // the release speed over the last samples carries the drag on for a quarter second
      const first = samples[0], dt = Math.max(1, performance.now() - first.t) / 1000;
      const vx = (dx - first.x) / dt, vy = (dy - first.y) / dt;
      send(el._id, "dragEnd", { dx, dy, pdx: dx + vx * 0.25, pdy: dy + vy * 0.25 });
      suppressClick = true;
    }
    start = null; dragging = false;
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
  el._cleanup = () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
  };
  // A drag or a long press is not also a tap of what was under the pointer.
  el.addEventListener("click", (e) => { if (suppressClick) { suppressClick = false; e.stopImmediatePropagation(); e.preventDefault(); } }, true);
}

// Pull to refresh: a pointer pulled down over a refreshable node while what scrolls it is at its
// top shows the indicator; let go past the threshold and the node's action runs, the spinner
// turning until the app says the action ended ("refreshed"). A pull while one runs starts none.
const PULL_THRESHOLD = 60;
const refreshing = new Map();  // node id -> its spinner, while the app's action runs
function scrollerOf(el) {
  for (let e = el; e && e !== document.body; e = e.parentElement) {
    const o = getComputedStyle(e).overflowY;
    if ((o === "auto" || o === "scroll") && e.scrollHeight > e.clientHeight) return e;
  }
  return document.scrollingElement;
}
function attachRefresh(el) {
  if (el._refresh) return;
  el._refresh = true;
  let start = null, indicator = null, suppressClick = false;
  const drop = () => { if (indicator) indicator.remove(); indicator = null; start = null; };
  el.addEventListener("pointerdown", (e) => {
    if (!el._h.includes("refresh") || refreshing.has(el._id) || e.button !== 0 || e._touchNode) return;
    if (scrollerOf(el).scrollTop > 0) return;
    start = { x: e.clientX, y: e.clientY };
  });
  const move = (e) => {
    if (!start) return;
    const dy = e.clientY - start.y;
    if (!indicator) {
      if (dy < 8 || Math.abs(e.clientX - start.x) > dy) return;
      indicator = make("div", "refresh-indicator");
      indicator.append(make("div", "refresh-spinner"));
      el.prepend(indicator);
    }
    indicator.style.height = `${Math.max(0, Math.min(dy, PULL_THRESHOLD * 1.5)) * 0.6}px`;
    indicator.classList.toggle("armed", dy >= PULL_THRESHOLD);
  };
  const end = (e) => {
    if (!start) return;
    const dy = e.clientY - start.y;
    if (indicator) suppressClick = true;
    if (indicator && dy >= PULL_THRESHOLD && e.type === "pointerup") {
      indicator.style.height = "";
      indicator.classList.add("spinning");
      refreshing.set(el._id, indicator);
      indicator = null;
      start = null;
      send(el._id, "refresh");
      return;
    }
    drop();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
  const previous = el._cleanup;
  el._cleanup = () => {
    if (previous) previous();
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
  };
  // The pull is not also a tap of what was under the pointer.
  el.addEventListener("click", (e) => { if (suppressClick) { suppressClick = false; e.stopImmediatePropagation(); e.preventDefault(); } }, true);
}
function refreshEnded(id) {
  const spinner = refreshing.get(id);
  refreshing.delete(id);
  if (spinner) spinner.remove();
}

// A node that tracks touches: every pointer on it is one touch (several may overlap), captured
// so its moves and release come back to the node wherever the finger goes. The pointer's
// default is prevented so the host field keeps its focus and caret.
function pageFrame(el) {
  const r = el.getBoundingClientRect();
  return { fx: r.left + window.scrollX, fy: r.top + window.scrollY, fw: r.width, fh: r.height };
}
function attachTouches(el) {
  if (el._touches) return;
  el._touches = new Map();
  el.classList.add("tracks-touches");
  const report = (e, phase) => {
    const start = el._touches.get(e.pointerId);
    if (!start) return;
    const f = pageFrame(el), px = e.clientX + window.scrollX, py = e.clientY + window.scrollY;
    if (phase === "ended" || phase === "cancelled") el._touches.delete(e.pointerId);
    send(el._id, "touch", { phase, pointer: e.pointerId, x: px - f.fx, y: py - f.fy, px, py, sx: start.x, sy: start.y, ...f });
  };
  el.addEventListener("pointerdown", (e) => {
    if (!el._p.tracksTouches || e._touchNode) return;
    e.preventDefault();
    // A node that shares its touches ("sharesTouches") lets a drag gesture around it see them
    // too, as a drag over the whole of the keyboard does over its keys (the swipe between its
    // faces); no other node takes them as its touch, long press or pull.
    if (el._p.sharesTouches) e._touchNode = el;
    else e.stopPropagation();
    try { el.setPointerCapture(e.pointerId); } catch (_) { /* a synthetic pointer cannot be captured */ }
    const f = pageFrame(el);
    el._touches.set(e.pointerId, { x: e.clientX + window.scrollX - f.fx, y: e.clientY + window.scrollY - f.fy });
    report(e, "began");
  });
  el.addEventListener("pointermove", (e) => report(e, "changed"));
  el.addEventListener("pointerup", (e) => report(e, "ended"));
  el.addEventListener("pointercancel", (e) => report(e, "cancelled"));
  el.addEventListener("contextmenu", (e) => e.preventDefault());
}

const frameObserver = typeof ResizeObserver !== "undefined" ? new ResizeObserver((entries) => {
  for (const entry of entries) reportFrame(entry.target);
}) : null;
function reportFrame(el) {
  const f = pageFrame(el), key = `${f.fx},${f.fy},${f.fw},${f.fh}`;
  if (el._reportedFrame !== key) { el._reportedFrame = key; send(el._id, "frame", f); }
}

const widthObserver = typeof ResizeObserver !== "undefined" ? new ResizeObserver((entries) => {
  for (const entry of entries) {
    const el = entry.target, w = Math.round(entry.contentRect.width);
    if (el._reportedWidth !== w) { el._reportedWidth = w; send(el._id, "geometry", { value: w }); }
  }
}) : null;

// A field with a line range: as high as its text, between its fewest and most lines, then it scrolls.
function fitLines(el) {
  const p = el._p || {};
  if (!("maxLines" in p)) return;
  el.rows = p.minLines || 1;
  if (!el.isConnected) { requestAnimationFrame(() => el.isConnected && fitLines(el)); return; }
  const cs = getComputedStyle(el);
  const line = parseFloat(cs.lineHeight) || parseFloat(cs.fontSize) * 1.2;
  const padding = parseFloat(cs.paddingTop) + parseFloat(cs.paddingBottom);
  const border = parseFloat(cs.borderTopWidth) + parseFloat(cs.borderBottomWidth);
  el.style.height = "auto";
  const lowest = line * (p.minLines || 1) + padding, highest = line * p.maxLines + padding;
  const wanted = Math.max(lowest, el.scrollHeight);
  el.style.height = `${Math.min(wanted, highest) + border}px`;
  el.style.overflowY = wanted > highest + 1 ? "auto" : "hidden";
}

// ---- building elements ----
function build(spec) {
  const k = spec.k;
  let el;
  switch (k) {
    case "Text": el = make("span", "text"); break;
    case "Image": el = make("span", "image"); break;
    case "Button": case "AlertButton":
      el = make("button", "button");
      el.addEventListener("click", (e) => { e.stopPropagation(); send(el._id, "tap"); });
      el.addEventListener("pointerdown", () => el._h.includes("pressDown") && send(el._id, "pressDown"));
      el.addEventListener("pointerup", () => el._h.includes("pressUp") && send(el._id, "pressUp"));
      break;
    case "NavigationLink": case "PickerOption":
      el = make("button", k === "PickerOption" ? "option" : "button plain link");
      el.addEventListener("click", (e) => {
        e.stopPropagation();
        send(el._id, "tap");
        if (k === "PickerOption") el.closest(".picker")?.classList.remove("open");
      });
      break;
    case "Toggle": {
      el = make("label", "toggle");
      el._content = make("span", "label");
      el._input = make("input");
      el._input.type = "checkbox";
      el._input.setAttribute("role", "switch");
      el._input.addEventListener("change", () => send(el._id, "toggle", { flag: el._input.checked }));
      el.append(el._content, el._input);
      break;
    }
    case "TextField": case "TextEditor": {
      el = k === "TextField" ? make("input", "field") : make("textarea", "editor");
      el._pending = [];
      el._pendingMask = [];
      const cursorOf = () => (el.selectionStart === null ? undefined : charCount(el.value.slice(0, el.selectionStart)));
      // A field that follows a long text by its edits ("revision") tracks the cursor too.
      const tracksCursor = () => "cursor" in el._p || "revision" in el._p;
      // A secure field never gets its secret back: it shows a mask, and the first keystroke in a
      // masked field starts a new value (a deletion: an empty one).
      el.addEventListener("beforeinput", (e) => {
        if (!el._masked) return;
        el._masked = false;
        el.value = "";
        if (e.inputType.startsWith("delete")) {
          e.preventDefault();
          el._pendingMask.push(false);
          send(el._id, "text", { text: "" });
        }
      });
      el.addEventListener("focus", () => { if (el._masked) el.select(); });
      el.addEventListener("input", () => {
        if (el._p.fieldKind === "secure") {
          el._pendingMask.push(el.value !== "");
          send(el._id, "text", { text: el.value });
          return;
        }
        fitLines(el);
        el._pending.push(el.value);
        const extra = { text: el.value };
        if (tracksCursor()) {
          extra.cursor = cursorOf();
          // The cursor goes with the text: the key's release is no move to report again. A
          // second report would come back as a whole text that is not among the pending ones
          // and overwrite the keys typed since (rapid Backspaces lost some).
          el._lastCursor = extra.cursor;
          el._selection = el.selectionStart;
        }
        send(el._id, "text", extra);
      });
      // A cursor move without typing is reported too, for fields that track the cursor.
      const moved = () => {
        if (!tracksCursor() || document.activeElement !== el) return;
        if ("revision" in el._p && el.selectionStart === el._selection) return;  // where the app put it
        el._selection = el.selectionStart;
        const c = cursorOf();
        if (c !== undefined && c !== el._lastCursor) { el._lastCursor = c; send(el._id, "text", { text: el.value, cursor: c }); }
      };
      el.addEventListener("keyup", moved);
      el.addEventListener("pointerup", moved);
      el.addEventListener("select", moved);
      el.addEventListener("keydown", (e) => { if (e.key === "Enter" && k === "TextField") send(el._id, "submit"); });
      el.addEventListener("focus", () => el._h.includes("focus") && send(el._id, "focus"));
      el.addEventListener("blur", () => el._h.includes("blur") && send(el._id, "blur"));
      break;
    }
    case "Slider":
      el = make("input", "slider");
      el.type = "range";
      el.addEventListener("input", () => send(el._id, "setValue", { value: Number(el.value) }));
      break;
    case "Stepper": {
      el = make("div", "stepper");
      el._content = make("span", "label");
      const steps = make("span", "steps");
      const minus = make("button"); minus.textContent = "−"; minus.setAttribute("aria-label", "Decrease");
      const plus = make("button"); plus.textContent = "+"; plus.setAttribute("aria-label", "Increase");
      minus.addEventListener("click", () => send(el._id, "decrement"));
      plus.addEventListener("click", () => send(el._id, "increment"));
      steps.append(minus, plus);
      el.append(el._content, steps);
      break;
    }
    case "Picker": {
      el = make("div", "picker");
      el._label = make("span", "label");
      // A menu picker shows its choice; the options open below it on a click.
      el._current = make("button", "current");
      el._current.type = "button";
      el._current.addEventListener("click", (e) => { e.stopPropagation(); togglePopup(el, el._content, { anchor: el._current }); });
      el._content = make("span", "options");
      el.append(el._label, el._current, el._content);
      break;
    }
    case "Progress": el = make("div", "progress"); break;
    case "Divider": el = make("hr", "divider"); break;
    case "Canvas": el = document.createElementNS(SVG, "svg"); el.classList.add("canvas"); break;
    case "Path": el = document.createElementNS(SVG, "path"); break;
    case "Sheet": case "FullScreenCover": case "Alert": case "ConfirmationDialog": {
      const alert = k === "Alert" || k === "ConfirmationDialog";
      el = make("div", "modal-backdrop" + (alert ? " alert" : k === "FullScreenCover" ? " cover" : ""));
      const modal = make("div", "modal");
      if (alert) {
        modal._title = make("div", "alert-title");
        modal._message = make("div", "alert-message");
        modal.append(modal._title, modal._message);
      }
      el._modal = modal;
      el._content = modal;
      el.append(modal);
      // Only what the app lets the user dismiss closes on a click beside it (never a cover).
      el.addEventListener("click", (e) => { if (e.target === el && el._h.includes("dismiss")) send(el._id, "dismiss"); });
      break;
    }
    case "FileImporter": {
      // The platform's file chooser: a file input the user picks with; the chosen file goes to
      // the app over this server, which closes the chooser.
      el = make("div", "modal-backdrop alert file-importer");
      const modal = make("div", "modal");
      const title = make("div", "alert-title");
      title.textContent = "Choose a File";
      const input = make("input", "file-importer-input");
      input.type = "file";
      input.dataset.testid = "fileImporter.input";
      const limitLine = make("div", "alert-message");
      limitLine.dataset.testid = "fileImporter.limit";
      const status = make("div", "alert-message");
      status.dataset.testid = "fileImporter.status";
      const cancel = make("button", "button bordered");
      cancel.textContent = "Cancel";
      cancel.dataset.testid = "fileImporter.cancel";
      cancel.addEventListener("click", (e) => { e.stopPropagation(); send(el._id, "dismiss"); });
      input.addEventListener("change", () => {
        const file = input.files && input.files[0];
        if (!file) return;
        input.value = "";  // the same file may be chosen again after a failure
        // A file over the screen's limit is refused here, before any of it is sent.
        const limit = el._maximumBytes || 0;
        if (limit && file.size > limit) {
          uploadFailed(`“${file.name}” is ${byteText(file.size)}, larger than ${byteText(limit)}, the most this screen takes. Choose a smaller file.`);
          return;
        }
        input.disabled = cancel.disabled = true;
        status.textContent = "Uploading…";
        // XMLHttpRequest rather than fetch: it reports how much of the file has gone.
        const xhr = new XMLHttpRequest();
        xhr.open("POST", `/import/${el._id}?token=${encodeURIComponent(token)}`);
        xhr.setRequestHeader("X-File-Name", encodeURIComponent(file.name));
        xhr.upload.onprogress = (e) => {
          if (e.lengthComputable && e.total > 0) status.textContent = `Uploading… ${Math.floor((e.loaded / e.total) * 100)}% of ${byteText(e.total)}`;
        };
        const done = () => { input.disabled = cancel.disabled = false; status.textContent = ""; };
        xhr.onload = () => {
          done();
          if (xhr.status >= 200 && xhr.status < 300) return;
          const reason = (xhr.responseText || "").trim();
          uploadFailed(`“${file.name}” was not imported: ${reason || `the app answered ${xhr.status}.`}`);
        };
        xhr.onerror = xhr.onabort = xhr.ontimeout = () => {
          done();
          uploadFailed(`“${file.name}” was not imported: the upload to the app stopped before the whole file arrived. Choose the file again to retry.`);
        };
        xhr.send(file);
      });
      modal.append(title, limitLine, input, status, cancel);
      el._input = input;
      el._limitLine = limitLine;
      el._modal = modal;
      el._content = modal;
      el.append(modal);
      el.addEventListener("click", (e) => { if (e.target === el) send(el._id, "dismiss"); });
      break;
    }
    case "TabView": {
      el = make("div", "tabview");
      el._content = make("div", "tabs-content");
      el._bar = make("div", "tabbar");
      el.append(el._content, el._bar);
      break;
    }
    case "ForEach": {
      // The built rows, then a filler standing in for the rows not built yet.
      el = make("div");
      el._content = make("div", "contents");
      el._filler = make("div", "lazy-filler");
      el.append(el._content, el._filler);
      lazyLists.add(el);
      break;
    }
    case "Menu": {
      // The label opens the items as a popup; a choice, a click outside or Escape closes it.
      el = make("div", "menu");
      el._summary = make("button", "menu-label");
      el._summary.type = "button";
      el._summary.addEventListener("click", (e) => { e.stopPropagation(); togglePopup(el, el._content, { anchor: el._summary }); });
      el._content = make("div", "menu-items");
      el.append(el._summary, el._content);
      break;
    }
    case "Page": {
      // Its bar, large title and search field above its content, its bottom bar under it.
      el = make("div");
      el._head = makeHead();
      el._content = make("div", "page-body");
      el.append(el._head.bar, el._head.title, el._head.search, el._content, el._head.bottom);
      break;
    }
    default: el = make("div");
  }
  el.classList.add("n");
  el._id = spec.id;
  el._kind = k;
  el._children = [];
  el._h = [];
  el.dataset.kind = k;
  if (spec.s) el.classList.add("slot-" + spec.s);
  el._slot = spec.s || "content";
  // A tab is chosen through its bar button (or a swipe), never by a click on its own content.
  if (k !== "Button" && k !== "NavigationLink" && k !== "PickerOption" && k !== "AlertButton" && k !== "Tab") {
    el.addEventListener("click", (e) => {
      if (el._h.includes("tap")) { e.stopPropagation(); send(el._id, "tap"); }
    });
  }
  els.set(spec.id, el);
  applyProps(el, spec.p || {}, spec.h || []);
  setChildren(el, spec.c || []);
  return el;
}

function drop(el) {
  els.delete(el._id);
  if (el._cleanup) el._cleanup();
  if (el._observedWidth && widthObserver) widthObserver.unobserve(el);
  if (el._observedFrame && frameObserver) frameObserver.unobserve(el);
  lazyLists.delete(el);
  // What is drawn away from the node's own element (in the layer above the page, in a bar)
  // leaves with it.
  if (presented.delete(el) || toolbarItems.delete(el)) el.remove();
  if (titled.delete(el)) barsDirty = true;
  if (popup && (popup.owner === el || popup.box === el)) closePopup();
  if (swiped && swiped.row === el) closeSwipe();
  for (const c of el._children) drop(c);
}

function setChildren(el, specs) {
  const next = specs.map((s) => (s.ref ? els.get(s.ref) : build(s))).filter(Boolean);
  const keep = new Set(next);
  for (const old of el._children) if (!keep.has(old)) { drop(old); old.remove(); }
  el._children = next;
  // Children with a slot of their own go to the element itself; the rest to its content box.
  // Presentations are drawn in the layer above the page, toolbar items in their page's bar.
  const box = el._content || el;
  const isNode = (n) => n && n._id !== undefined;
  let cursor = [...box.childNodes].find(isNode) || null;
  for (const c of next) {
    c._up = el;
    if (c._slot === "presentation" && PRESENTED.has(c._kind)) { present(c, el); continue; }
    if (c._slot === "toolbar") { c._owner = el; toolbarItems.add(c); barsDirty = true; continue; }
    const target = c._slot === "presentation" || c._slot === "overlay" || c._slot === "background" ? el : box;
    if (target !== box) {
      if (c.parentNode !== el) el.append(c);
      continue;
    }
    if (c === cursor) {
      do { cursor = cursor.nextSibling; } while (cursor && !isNode(cursor));
      continue;
    }
    box.insertBefore(c, cursor);
  }
  if (el._kind === "Picker") applyProps(el, el._p, el._h);
  // A menu's label goes to its summary once it is built (the first build sets props first).
  if (el._kind === "Menu") applyProps(el, el._p, el._h);
  if (el._kind === "TabView") buildTabBar(el);
  if (el._kind === "Chart") queueChart(el);
  const layered = next.some((c) => c._slot === "overlay" || c._slot === "background" || c._slot === "rowBackground");
  el.classList.toggle("has-layers", layered);
  // A text on a capsule is a badge or a chip: one line, never squeezed into a broken word.
  if (el._kind === "Text")
    el.classList.toggle("has-capsule", (el._p && el._p.clipShape === "capsule") ||
      next.some((c) => c._slot === "background" && c._kind === "Shape" && c._p && c._p.shape === "capsule"));
  if (el._kind === "ZStack") fillStack(el);
  if (next.some((c) => c._kind === "SwipeActions")) attachSwipe(el);
  markSectionOf(el);
  updateGrowth(el);
}

// A view that asks for all the width (a frame to infinity, a spacer in a row, a slider, a field)
// makes the stacks, views and buttons around it take all the width they are offered too, up to
// the first with a width of its own; a button whose label asks for it takes it (cards side by
// side share their row). All the height only passes through views and layered stacks.
const GROWING = new Set(["HStack", "VStack", "ZStack", "View", "Button", "NavigationLink", "ForEach", "Group"]);
const WIDE_KINDS = new Set(["Slider", "TextField", "TextEditor", "ScrollView", "List", "Form", "Grid"]);
function wantsFill(c, key, parent) {
  if (!c || !c._p) return false;
  if (c._p[key] === "inf") return true;
  if (key === "maxWidth") {
    if ("width" in c._p || c._p.fixedSizeHorizontal) return false;
    if (c._kind === "Spacer") return !!parent && parent._kind === "HStack";
    if (c._kind === "Divider") return !!parent && parent._kind !== "HStack";
    if (WIDE_KINDS.has(c._kind)) return true;
    if (c._kind === "Toggle") return !c._p.labelsHidden;
    return GROWING.has(c._kind) && !!c._fillmaxWidth;
  }
  return ["View", "ZStack"].includes(c._kind) && !!c["_fill" + key];
}
function updateGrowth(el) {
  for (let e = el, first = true; e && GROWING.has(e._kind); e = e._up, first = false) {
    // A ForEach or a Group lays its children out in its parent's place.
    const lays = CONTENTS_KINDS.has(e._kind) && e._up ? e._up : e;
    const content = e._children.filter((c) => c._slot === "content");
    const w = content.some((c) => wantsFill(c, "maxWidth", lays));
    const h = content.some((c) => wantsFill(c, "maxHeight", lays));
    const changed = w !== !!e._fillmaxWidth || h !== !!e._fillmaxHeight;
    e._fillmaxWidth = w;
    e._fillmaxHeight = h;
    const sized = !!e._p && ("width" in e._p || e._p.maxWidth === "inf" || !!e._p.fixedSizeHorizontal);
    if (!e.classList.contains("contents")) e.classList.toggle("grows-w", w && !sized);
    if (!first && e._kind === "ZStack") fillStack(e);
    if (!changed && !first) break;
  }
}
function stackFill(c) {
  if (c instanceof SVGElement) return;
  if (c._stackFillWidth) c.style.justifySelf = "stretch";
  if (c._stackFillHeight) c.style.alignSelf = "stretch";
}
function fillStack(el) {
  const content = el._children.filter((c) => c._slot === "content");
  for (const c of content) {
    c._stackFillWidth = wantsFill(c, "maxWidth", el);
    c._stackFillHeight = wantsFill(c, "maxHeight", el);
    stackFill(c);
  }
}

function buildTabBar(el) {
  // A page-style tab view has no bar: its pages are swiped sideways.
  const paged = !!(el._p && el._p.tabViewStyle === "page");
  el.classList.toggle("paged", paged);
  if (paged) {
    el._bar.replaceChildren();
    if (!el._pageSwipe) installPageSwipe(el);
    return;
  }
  el._bar.replaceChildren(...el._children.filter((t) => t._kind === "Tab").map((t) => {
    const b = make("button", t._p.inactive ? "" : "selected");
    const icon = make("span", "icon");
    drawSymbol(icon, t._p.systemName);
    const label = make("span");
    label.textContent = t._p.text || "";
    b.append(icon, label);
    b.addEventListener("click", () => send(t._id, "tap"));
    b.dataset.tab = t._p.tag || "";
    return b;
  }));
}

// A sideways swipe across a page-style tab view selects the neighbouring page (a mostly
// horizontal move of at least 60 px); the pages' own taps and fields keep working.
function installPageSwipe(el) {
  el._pageSwipe = true;
  let start = null;
  // The press is seen on its way down to whatever it lands on; its release anywhere on the page
  // (the element it began on may have been redrawn meanwhile).
  // A swipe over a paged view inside this one (a page's own cards) is that view's alone.
  el._content.addEventListener("pointerdown", (e) => {
    const owner = e.target instanceof Element ? e.target.closest(".tabview.paged") : null;
    start = owner === el ? { x: e.clientX, y: e.clientY, id: e.pointerId } : null;
  }, { capture: true });
  const release = (e) => {
    if (!start || start.id !== e.pointerId || !el.isConnected) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    start = null;
    if (Math.abs(dx) < 60 || Math.abs(dx) < 2 * Math.abs(dy)) return;
    const tabs = el._children.filter((t) => t._kind === "Tab");
    const i = tabs.findIndex((t) => !t._p.inactive);
    const next = i < 0 ? undefined : tabs[i + (dx < 0 ? 1 : -1)];
    if (!next) return;
    send(next._id, "tap");
    // The click that ends the swipe is no tap on what it began over.
    const swallow = (c) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, true), 0);
  };
  window.addEventListener("pointerup", release, true);
  const previous = el._cleanup;
  el._cleanup = () => { window.removeEventListener("pointerup", release, true); if (previous) previous(); };
}

// ---- the layer above the page: presentations (sheets, covers, alerts, the file chooser) and
// popups (menus, a menu picker's options, context menus). A presentation hangs off the node that
// presents it, but is drawn here, above the whole page and its tab bar, whatever that node's
// place (a transformed, clipped or scrolled ancestor would confine it); one presented from inside
// another is drawn above it. Popups are drawn above the presentations. ----
const PRESENTED = new Set(["Sheet", "FullScreenCover", "Alert", "ConfirmationDialog", "FileImporter"]);
const presented = new Set();
let presentedCount = 0, layersDirty = false;
// Classes that a redraw of a node's properties keeps: its slot and layers, and what the page set
// on it (its place among a section's rows, a swipe, a popup).
const KEPT_CLASSES = /^(n|slot-.*|has-.*|row|row-first|row-last|has-row-background|swiped|swipe-shown|popup|open|context-menu|grows-w)$/;
function layerRoot() {
  let layer = document.getElementById("layers");
  if (!layer) {
    layer = make("div");
    layer.id = "layers";
    document.body.append(layer);
  }
  return layer;
}
function present(el, owner) {
  el._owner = owner;
  if (!presented.has(el)) {
    presented.add(el);
    el._presentedOrder = ++presentedCount;
  }
  if (el.parentNode !== layerRoot()) layerRoot().append(el);
  layersDirty = true;
}
// How many presentations the node presenting `el` sits in.
function presentationDepth(el) {
  let depth = 0;
  for (let owner = el._owner; owner;) {
    const layer = owner.closest(".modal-backdrop");
    if (!layer) break;
    depth++;
    owner = layer._owner;
  }
  return depth;
}
function orderLayers() {
  layersDirty = false;
  const root = layerRoot();
  const order = [...presented].sort((a, b) => presentationDepth(a) - presentationDepth(b) || a._presentedOrder - b._presentedOrder);
  order.forEach((el, i) => { if (root.children[i] !== el) root.insertBefore(el, root.children[i] || null); });
}

// One popup at a time: its box (moved into the layer while open), the element it belongs to
// (marked "open"), and where it opens: under an anchor, or at a point.
let popup = null;
function openPopup(owner, box, at) {
  closePopup();
  popup = { owner, box, at, home: box.parentNode, next: box.nextSibling };
  owner.classList.add("open");
  box.classList.add("popup");
  layerRoot().append(box);
  placePopup();
}
function togglePopup(owner, box, at) {
  if (popup && popup.owner === owner) closePopup();
  else openPopup(owner, box, at);
}
// Under its anchor (toward the middle of the window, above it when there is no room below), or
// at its point, always whole inside the window.
function placePopup() {
  const { box, at } = popup;
  const vw = document.documentElement.clientWidth, vh = window.innerHeight, margin = 8;
  box.style.left = box.style.top = "0px";
  const w = box.offsetWidth, h = box.offsetHeight;
  let x = at.x, y = at.y;
  if (at.anchor) {
    const a = at.anchor.getBoundingClientRect();
    x = a.left + a.width / 2 > vw / 2 ? a.right - w : a.left;
    y = a.bottom + 4;
    if (y + h > vh - margin && a.top - 4 - h >= margin) y = a.top - 4 - h;
  }
  box.style.left = `${Math.max(margin, Math.min(x, vw - w - margin))}px`;
  box.style.top = `${Math.max(margin, Math.min(y, vh - h - margin))}px`;
}
function closePopup() {
  if (!popup) return;
  const { owner, box, home, next } = popup;
  popup = null;
  owner.classList.remove("open");
  box.classList.remove("popup");
  box.style.left = box.style.top = "";
  if (home && home.isConnected) home.insertBefore(box, next && next.parentNode === home ? next : null);
  else box.remove();
}
// A click inside the popup on a control that can act taps it and closes the popup; a click
// outside it only closes it. The anchor's own click toggles it.
document.addEventListener("click", (e) => {
  if (!popup) return;
  if (popup.at.anchor && popup.at.anchor.contains(e.target)) return;
  if (popup.box.contains(e.target)) {
    const item = e.target.closest("button");
    if (!item || item.disabled) { e.stopPropagation(); e.preventDefault(); return; }
    setTimeout(closePopup, 0);  // after the item's own click has sent its tap
    return;
  }
  e.stopPropagation();
  e.preventDefault();
  closePopup();
}, true);
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || !popup) return;
  e.preventDefault();
  e.stopPropagation();
  closePopup();
}, true);
// A scroll of the page moves an anchored popup with its anchor and closes one opened at a point;
// a resized window keeps it inside.
window.addEventListener("scroll", (e) => {
  if (!popup || (e.target instanceof Node && popup.box.contains(e.target))) return;
  if (popup.at.anchor && popup.at.anchor.isConnected) placePopup();
  else closePopup();
}, { capture: true, passive: true });
window.addEventListener("resize", () => { if (popup) placePopup(); }, { passive: true });

// ---- navigation bars: each page (or a sheet with no navigation of its own) draws a bar with its
// back button and its toolbar's items in their places (leading, principal, trailing), its large
// title under the bar, its search field under the title and its bottom bar at its foot. The bar
// stays at the top of whatever scrolls the page. The items are the nodes the app sent, moved. ----
const LEADING_PLACEMENTS = new Set(["topBarLeading", "navigationBarLeading", "cancellationAction"]);
const BOTTOM_PLACEMENTS = new Set(["bottomBar", "status"]);
const toolbarItems = new Set(), titled = new Set(), heads = new Set();
let barsDirty = false;
function makeHead() {
  const head = {
    bar: make("div", "navbar"), leading: make("div", "bar-leading"), principal: make("div", "bar-principal"),
    trailing: make("div", "bar-trailing"), inlineTitle: make("span", "bar-title"), title: make("div", "large-title"),
    search: make("div", "bar-search"), bottom: make("div", "bar-bottom"),
  };
  head.bar.append(head.leading, head.principal, head.trailing);
  for (const part of [head.bar, head.title, head.search, head.bottom]) part.hidden = true;
  return head;
}
// The page a node's bar items and title belong to, else the sheet it is in.
const barHostOf = (el) => (el && el.isConnected ? el.closest(".page, .modal") : null);
function headOf(host) {
  if (!host._head) {
    // A sheet without a page of its own: its bar goes above its content.
    host._head = makeHead();
    const first = [...host.children].find((c) => c._id !== undefined) || null;
    for (const part of [host._head.bar, host._head.title, host._head.search]) host.insertBefore(part, first);
    host.append(host._head.bottom);
  }
  heads.add(host);
  return host._head;
}
// Makes `box` hold exactly `nodes`, in order, moving only what is out of place (a moved field
// loses its focus).
function placeIn(box, nodes) {
  nodes.forEach((n, i) => { if (box.children[i] !== n) box.insertBefore(n, box.children[i] || null); });
  while (box.children.length > nodes.length) box.lastElementChild.remove();
}
function declaredOrder(a, b) {
  if (a._owner === b._owner) return a._owner._children.indexOf(a) - b._owner._children.indexOf(b);
  return a._owner.compareDocumentPosition(b._owner) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
}
function layoutBars() {
  barsDirty = false;
  const hosts = new Map();
  const entry = (host) => {
    if (!hosts.has(host)) hosts.set(host, { items: [], titles: [] });
    return hosts.get(host);
  };
  for (const host of heads) if (host.isConnected) entry(host); else heads.delete(host);
  for (const item of toolbarItems) {
    const host = barHostOf(item._owner);
    // An item of a tab not shown waits in its own view; one with no page or sheet stays there.
    if (!host || item._owner.closest(".tab.inactive") !== host.closest(".tab.inactive")) {
      if (item.parentNode !== item._owner) item._owner.append(item);
      continue;
    }
    entry(host).items.push(item);
  }
  for (const el of titled) {
    const host = barHostOf(el);
    if (host && el.closest(".tab.inactive") === host.closest(".tab.inactive")) entry(host).titles.push(el);
  }
  for (const page of document.querySelectorAll(".page")) if (page._back) entry(page);
  for (const [host, { items, titles }] of hosts) {
    const head = headOf(host);
    const slots = { leading: [], principal: [], trailing: [], search: [], bottom: [] };
    for (const item of items.sort(declaredOrder)) {
      const placement = item._p.placement || "automatic";
      if (placement === "keyboard") continue;
      const slot = LEADING_PLACEMENTS.has(placement) ? "leading" : placement === "principal" ? "principal"
        : placement === "search" ? "search" : BOTTOM_PLACEMENTS.has(placement) ? "bottom" : "trailing";
      slots[slot].push(item);
    }
    if (host._back) slots.leading.unshift(host._back);
    // The outermost title of the page is its own; an inline one sits in the bar.
    const title = titles.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1))[0];
    const text = title ? title._p.navigationTitle : "";
    const inline = !!title && title._p.navigationBarTitleDisplayMode === "inline";
    if (inline && !slots.principal.length) {
      head.inlineTitle.textContent = text;
      slots.principal.push(head.inlineTitle);
    }
    placeIn(head.leading, slots.leading);
    placeIn(head.principal, slots.principal);
    placeIn(head.trailing, slots.trailing);
    placeIn(head.search, slots.search);
    placeIn(head.bottom, slots.bottom);
    if (head.title.textContent !== (inline ? "" : text)) head.title.textContent = inline ? "" : text;
    head.bar.hidden = !(slots.leading.length || slots.principal.length || slots.trailing.length);
    head.title.hidden = !text || inline;
    head.search.hidden = !slots.search.length;
    head.bottom.hidden = !slots.bottom.length;
  }
}

// ---- sections: their rows (through the views that draw no box of their own, such as the rows
// of a ForEach) are drawn as one group: a card per row, separators between them, the group's
// corners rounded. A list's rows outside any section are one group too. ----
const sectionsDirty = new Set();
const CONTENTS_KINDS = new Set(["ForEach", "Group", "Empty", "View", "Timeline"]);
const GROUP_KINDS = new Set(["Section", "List", "Form"]);
const drawsNoBox = (el) => CONTENTS_KINDS.has(el._kind) && el.classList.contains("contents");
// The section (or list) whose rows `el` is, holds or is one of.
function groupOf(el) {
  if (GROUP_KINDS.has(el._kind)) return el;
  for (let a = el._up; a; a = a._up) {
    if (GROUP_KINDS.has(a._kind)) return a;
    if (!drawsNoBox(a)) return null;
  }
  return null;
}
function markSectionOf(el) {
  const group = groupOf(el);
  if (group) sectionsDirty.add(group);
}
function rowsOf(el) {
  const rows = [];
  for (const c of el._children) {
    if (c._slot !== "content" || c._kind === "Section") continue;
    if (drawsNoBox(c)) rows.push(...rowsOf(c));
    else rows.push(c);
  }
  return rows;
}
function decorateSections() {
  for (const group of sectionsDirty) {
    if (!group.isConnected) continue;
    const rows = rowsOf(group);
    rows.forEach((row, i) => {
      row.classList.add("row");
      row.classList.toggle("row-first", i === 0);
      row.classList.toggle("row-last", i === rows.length - 1);
      row.classList.toggle("has-row-background", row._children.some((c) => c._slot === "rowBackground"));
    });
  }
  sectionsDirty.clear();
}

// ---- swipe actions: a row's buttons for one edge show once the row is swiped from that edge
// (its content slides aside, so that they sit beside it, not over it); a full swipe runs the
// edge's first button where the row allows it. A click elsewhere, Escape or one of the buttons
// closes them. ----
let swiped = null;  // { row, actions, offset }
function swipeActionsOf(row, edge) {
  return row._children.find((c) => c._kind === "SwipeActions" && (c._p.edge || "trailing") === edge);
}
function showSwipe() {
  const { row, actions, offset } = swiped;
  row.classList.add("swiped");
  row.style.setProperty("--swipe-offset", `${offset}px`);
  actions.classList.add("swipe-shown");
  actions.style.left = offset > 0 ? "0" : "auto";
  actions.style.right = offset > 0 ? "auto" : "0";
}
function closeSwipe() {
  if (!swiped) return;
  const { row, actions } = swiped;
  swiped = null;
  row.classList.remove("swiped");
  row.style.removeProperty("--swipe-offset");
  actions.classList.remove("swipe-shown");
}
function attachSwipe(row) {
  if (row._swipe) return;
  row._swipe = true;
  let start = null, moved = false;
  row.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || (swiped && swiped.row === row && swiped.actions.contains(e.target))) return;
    start = { x: e.clientX, y: e.clientY, id: e.pointerId };
    moved = false;
  });
  const move = (e) => {
    if (!start || start.id !== e.pointerId) return;
    const dx = e.clientX - start.x, dy = e.clientY - start.y;
    if (!moved && (Math.abs(dx) < 12 || Math.abs(dx) < 2 * Math.abs(dy))) return;
    const actions = swipeActionsOf(row, dx < 0 ? "trailing" : "leading");
    if (!actions) return;
    if (swiped && swiped.row !== row) closeSwipe();
    moved = true;
    swiped = { row, actions, offset: dx };
    showSwipe();
  };
  const end = (e) => {
    if (!start || start.id !== e.pointerId) return;
    start = null;
    if (!moved || !swiped || swiped.row !== row) return;
    const { actions, offset } = swiped;
    const width = actions.offsetWidth, full = Math.abs(offset) >= row.offsetWidth * 0.6;
    const first = actions._children.find((c) => c._kind === "Button");
    if (full && actions._p.allowsFullSwipe !== false && first) {
      closeSwipe();
      send(first._id, "tap");
    } else if (Math.abs(offset) >= Math.min(40, width / 2)) {
      swiped.offset = offset < 0 ? -width : width;
      showSwipe();
    } else {
      closeSwipe();
    }
    // The release that ends the swipe taps nothing under it.
    const swallow = (c) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    setTimeout(() => window.removeEventListener("click", swallow, true), 0);
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", end);
  window.addEventListener("pointercancel", end);
  const previous = row._cleanup;
  row._cleanup = () => {
    if (previous) previous();
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
  };
}
document.addEventListener("click", (e) => {
  if (!swiped || swiped.actions.contains(e.target)) { if (swiped) setTimeout(closeSwipe, 0); return; }
  // A tap on the swiped row closes its buttons and does nothing else.
  if (swiped.row.contains(e.target)) { e.stopPropagation(); e.preventDefault(); }
  closeSwipe();
}, true);
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || !swiped) return;
  e.preventDefault();
  e.stopPropagation();
  closeSwipe();
}, true);

// ---- scroll positions: a page covered by the next one, or a tab left for another, keeps where
// it was scrolled to and gets it back when shown again; a page pushed on top starts at its top ----
// Where each scroller is is noted as it scrolls, so hiding a page reads no layout; the positions
// to restore are set at the next frame, where the page is laid out once for its drawing anyway,
// and only when the scroller is not there already.
const afterRenderTasks = [];
const scrollOwnerOf = (el) => el.closest(".modal") || document.scrollingElement;
const scrolledTo = new WeakMap();
const scrollOf = (owner) => scrolledTo.get(owner) || 0;
document.addEventListener("scroll", (e) => {
  const owner = e.target === document ? document.scrollingElement : e.target;
  if (owner) scrolledTo.set(owner, owner.scrollTop);
}, { capture: true, passive: true });
function scrollTo(el, top) {
  afterRenderTasks.push(() => {
    if (!el.isConnected) return;
    const owner = scrollOwnerOf(el);
    if (scrollOf(owner) === top && owner.scrollTop === top) return;
    owner.scrollTop = top;
    scrolledTo.set(owner, owner.scrollTop);
  });
}
function keepScroll(el, hiding) {
  const wasHidden = el._hiddenNow;
  el._hiddenNow = hiding;
  if (wasHidden === undefined) {
    // A page pushed over another begins at its top.
    if (el._kind === "Page" && !hiding && el._h.includes("back")) scrollTo(el, 0);
    return;
  }
  if (hiding === wasHidden || !el.isConnected) return;
  if (hiding) el._scrollKept = scrollOf(scrollOwnerOf(el));
  else scrollTo(el, el._scrollKept || 0);
}

// What a message changed beyond its nodes: the layers' order, the bars, the sections' rows and
// (at the next frame) the scroll positions of pages shown again.
let scrollsQueued = false;
function afterRender() {
  if (layersDirty) orderLayers();
  if (barsDirty) layoutBars();
  if (sectionsDirty.size) decorateSections();
  if (!afterRenderTasks.length || scrollsQueued) return;
  scrollsQueued = true;
  requestAnimationFrame(() => {
    scrollsQueued = false;
    for (const task of afterRenderTasks.splice(0)) task();
  });
}

// ---- properties ----
// A view's named animation as a CSS transition. A spring is drawn as the curve of a damped
// spring (its response and damping fraction), sampled into linear() and as long as the spring
// takes to settle; the ease curves keep their duration. Anything else eases for a quarter second.
const transitionCache = new Map();
function transitionFor(name) {
  let transition = transitionCache.get(name);
  if (transition) return transition;
  const kind = (name.match(/^\w+/) || [""])[0];
  const inner = (name.match(/^\w+\(([^)]*)\)/) || ["", ""])[1];
  const labelled = (label) => { const m = inner.match(new RegExp(`${label}\\s*:\\s*([\\d.]+)`)); return m ? parseFloat(m[1]) : undefined; };
  const plain = inner.split(",").filter((a) => a.trim() !== "" && !a.includes(":")).map(Number);
  if (kind === "spring" || kind === "interactiveSpring") {
    const response = labelled("response") ?? plain[0] ?? 0.5;
    const damping = labelled("dampingFraction") ?? labelled("damping") ?? plain[1] ?? 0.825;
    transition = `all ${springCurve(response, damping)}`;
  } else if (["easeIn", "easeOut", "easeInOut", "linear"].includes(kind)) {
    const duration = labelled("duration") ?? plain[0] ?? 0.35;
    const curve = { easeIn: "ease-in", easeOut: "ease-out", easeInOut: "ease-in-out", linear: "linear" }[kind];
    transition = `all ${duration}s ${curve}`;
  } else {
    transition = "all .25s ease";
  }
  transitionCache.set(name, transition);
  return transition;
}

function springCurve(response, dampingFraction) {
  const w = (2 * Math.PI) / Math.max(response, 0.01);
  const z = Math.max(dampingFraction, 0.05);
  const at = (t) => {
    if (z >= 1) return 1 - Math.exp(-w * t) * (1 + w * t);  // no overshoot: critically damped
    const wd = w * Math.sqrt(1 - z * z);
    return 1 - Math.exp(-z * w * t) * (Math.cos(wd * t) + ((z * w) / wd) * Math.sin(wd * t));
  };
  let end = 0.05;  // when it stays within 0.1 % of its end, at most two seconds
  for (let t = 2; t > 0; t -= 0.005) if (Math.abs(1 - at(t)) > 0.001) { end = Math.min(2, t + 0.005); break; }
  const points = [];
  for (let i = 0; i <= 40; i++) points.push(i === 40 ? 1 : +at((end * i) / 40).toFixed(4));
  return `${end.toFixed(3)}s linear(${points.join(", ")})`;
}

// An element's inline style as applyProps draws it: every property collected first and written
// as one declaration text, and only when that text (or what is set on the element since) changed,
// so an unchanged view costs no style work and a new one one parse instead of one per property.
// A property set again moves to the end, so a later shorthand or longhand wins as it would in
// the element's own style. After flush() the draft writes to the element directly.
const cssNames = new Map();
function cssName(key) {
  let name = cssNames.get(key);
  if (name === undefined) {
    name = key.startsWith("--") ? key : key.replace(/[A-Z]/g, (m) => "-" + m.toLowerCase());
    if (name.startsWith("webkit-")) name = "-" + name;
    cssNames.set(key, name);
  }
  return name;
}
const serializedStyles = new Map();  // declaration text -> what a style given it reads as
function styleDraft(el) {
  const values = new Map();
  let flushed = false;
  const set = (key, value) => {
    if (flushed) { if (key.startsWith("--")) el.style.setProperty(key, value); else el.style[key] = value; return; }
    values.delete(key);
    values.set(key, value);
  };
  const draft = {
    setProperty: set,
    flush() {
      if (flushed) return;
      flushed = true;
      let text = "";
      for (const [key, value] of values)
        if (value !== undefined && value !== null && value !== "") text += `${cssName(key)}: ${value}; `;
      // What another part of the page set on the element since (a field's height) is reset as before.
      if (el._styleText !== text || el.style.cssText !== el._styleSerialized) {
        el.style.cssText = text;
        el._styleText = text;
        return true;
      }
      return false;
    },
    // Called once applyProps is done: what the element's style reads as now.
    settle() { el._styleSerialized = el.style.cssText; },
    // flush() and settle() at once. What an element's style reads as after a declaration text is
    // set depends on the text alone, so it is read once per text: the rows of a list repeat a few.
    finish() {
      if (flushed) { draft.settle(); return; }  // written to directly since an earlier flush
      if (!draft.flush()) return;  // unchanged: it reads as it did
      let serialized = serializedStyles.get(el._styleText);
      if (serialized === undefined) {
        serialized = el.style.cssText;
        if (serializedStyles.size >= 4096) serializedStyles.clear();
        serializedStyles.set(el._styleText, serialized);
      }
      el._styleSerialized = serialized;
    },
  };
  return new Proxy(draft, {
    get: (t, key) => (key in t ? t[key] : flushed ? el.style[key] : values.get(key)),
    set: (t, key, value) => { set(key, value); return true; },
  });
}

function applyProps(el, p, h) {
  el._p = p;
  el._h = h;
  const k = el._kind;
  const svg = el instanceof SVGElement;
  const s = svg ? el.style : styleDraft(el);
  if (!svg) { if (el._stackFillWidth) s.justifySelf = "stretch"; if (el._stackFillHeight) s.alignSelf = "stretch"; }
  const base = {
    VStack: "vstack", HStack: "hstack", ZStack: "zstack", Spacer: "spacer", ScrollView: "scroll", List: "list",
    Form: "form", Section: "section", Grid: "grid", NavigationStack: "navstack", Page: "page", Tab: "tab",
    Shape: "shape", ColorFill: "shape", GradientFill: "shape", Material: "shape", Chart: "chart", ChartMark: "mark",
    Label: "hstack", DisclosureGroup: "vstack", Group: "contents", Empty: "contents", View: "contents",
    Timeline: "contents", ForEach: "contents", ToolbarItem: "hstack", SwipeActions: "hstack swipe", ContextMenu: "contents",
  }[k];
  if (base) {
    for (const c of [...el.classList]) if (!KEPT_CLASSES.test(c)) el.classList.remove(c);
    el.classList.add(...base.split(" "));
  }
  const styled = ["padding", "width", "height", "maxWidth", "minWidth", "maxHeight", "minHeight", "background",
    "opacity", "offset", "cornerRadius", "shadow", "scale", "foreground", "font"].some((key) => key in p) ||
    Object.keys(p).some((key) => key.startsWith("padding.") || key.startsWith("margin"));
  if (base === "contents" && styled) { el.classList.remove("contents"); el.classList.add("box"); }
  if (el._slot === "overlay" || el._slot === "background") {
    const a = p.alignment || "center";
    s.alignItems = a.includes("top") ? "flex-start" : a.includes("bottom") ? "flex-end" : "center";
    s.justifyContent = a.toLowerCase().includes("leading") ? "flex-start" : a.toLowerCase().includes("trailing") ? "flex-end" : "center";
  }

  // A toolbar item's place in its page's bar follows its placement.
  if (k === "ToolbarItem" && el._placement !== p.placement) { el._placement = p.placement; barsDirty = true; }

  // layout
  if ("spacing" in p) s.gap = `${p.spacing}px`;
  if ("columnSpacing" in p) s.columnGap = `${p.columnSpacing}px`;  // a grid whose columns sit closer than its rows
  if ("rowSpacing" in p) s.rowGap = `${p.rowSpacing}px`;  // and one whose rows sit closer than its columns
  // A spacer keeps at least its minimum length along its stack.
  if (k === "Spacer" && "minLength" in p) s.flex = `1 0 ${p.minLength}px`;
  if (k === "List") el.classList.toggle("plain", p.listStyle === "plain");
  // A row that asks for no line under it (rows drawn as cards of their own).
  el.classList.toggle("no-row-separator", p.listRowSeparator === "hidden");
  if (p.alignment && (k === "VStack" || k === "DisclosureGroup")) s.alignItems = { leading: "flex-start", trailing: "flex-end", center: "center" }[p.alignment] || "stretch";
  if (p.alignment && k === "HStack") s.alignItems = { top: "flex-start", bottom: "flex-end", center: "center", firstTextBaseline: "baseline" }[p.alignment] || "center";
  // A flow layout: rows that wrap at the width offered, the gap both ways, rows top-aligned
  // and no item shrunk, so an item passing the right edge starts the next row.
  el.classList.toggle("flow", k === "HStack" && !!p.flowWrap);
  // A link inside a row of its own (a section title's "View All"): as wide as its label, no chevron.
  if (k === "NavigationLink") el.classList.toggle("inline", !!p.inlineLink);
  if (WIDE_KINDS.has(k) || k === "Toggle") el.classList.toggle("grows-w", p.maxWidth !== "inf" && wantsFill(el, "maxWidth", null));
  if (k === "HStack" && p.flowWrap) { s.flexWrap = "wrap"; s.alignItems = "flex-start"; s.alignContent = "flex-start"; s.alignSelf = "stretch"; }
  // A layer of a stack that takes all the room offered keeps it, whatever the stack's alignment.
  el.classList.toggle("fill-w", p.maxWidth === "inf" || (k === "Shape" && !("width" in p)));
  el.classList.toggle("fill-h", p.maxHeight === "inf" || (k === "Shape" && !("height" in p)));
  if (k === "ZStack") {
    // Layers are placed by the stack's alignment, centred unless told otherwise.
    const a = (p.alignment || "center").toLowerCase();
    s.alignItems = a.includes("top") ? "start" : a.includes("bottom") ? "end" : "center";
    s.justifyItems = a.includes("leading") ? "start" : a.includes("trailing") ? "end" : "center";
  }
  // Padding, and the margin of padding given after a background (outside what it draws).
  const margins = { Left: 0, Right: 0, Top: 0, Bottom: 0 };
  if ("padding" in p) s.padding = `${p.padding}px`;
  if ("margin" in p) for (const e in margins) margins[e] = p.margin;
  for (const [key, v] of Object.entries(p)) {
    const outside = key.startsWith("margin.");
    if (!outside && !key.startsWith("padding.")) continue;
    const edge = key.slice(outside ? 7 : 8);
    const set = (e) => { if (outside) margins[e] = v; else s["padding" + e] = `${v}px`; };
    if (edge === "horizontal" || edge === "leading" || edge === "all") set("Left");
    if (edge === "horizontal" || edge === "trailing" || edge === "all") set("Right");
    if (edge === "vertical" || edge === "top" || edge === "all") set("Top");
    if (edge === "vertical" || edge === "bottom" || edge === "all") set("Bottom");
  }
  for (const e in margins) if (margins[e]) s["margin" + e] = `${margins[e]}px`;
  // A list row's own insets replace the section's row padding.
  if ("rowInset.top" in p) {
    s.paddingTop = `${p["rowInset.top"]}px`; s.paddingLeft = `${p["rowInset.leading"]}px`;
    s.paddingBottom = `${p["rowInset.bottom"]}px`; s.paddingRight = `${p["rowInset.trailing"]}px`;
  }
  if ("width" in p) { s.width = px(p.width); s.flexShrink = "0"; }
  if ("height" in p) { s.height = px(p.height); s.flexShrink = "0"; }
  // A share of the width the parent offers (a progress bar's fill).
  if ("widthFraction" in p) { s.width = `${Math.max(0, Math.min(1, p.widthFraction)) * 100}%`; s.justifySelf = "start"; }
  if ("minWidth" in p) s.minWidth = px(p.minWidth);
  if ("minHeight" in p) s.minHeight = px(p.minHeight);
  if ("maxWidth" in p) {
    if (p.maxWidth === "inf") {
      s.alignSelf = "stretch"; s.flexGrow = "1";
      s.width = margins.Left || margins.Right ? `calc(100% - ${margins.Left + margins.Right}px)` : "100%";
    } else s.maxWidth = px(p.maxWidth);
  }
  if ("maxHeight" in p) { if (p.maxHeight === "inf") { s.flexGrow = "1"; } else s.maxHeight = px(p.maxHeight); }
  if (("maxWidth" in p || "minHeight" in p || "width" in p || "height" in p) && !(el instanceof SVGElement) &&
      !["VStack", "HStack", "ZStack", "Grid", "List", "Form", "Section", "TabView", "NavigationStack", "ScrollView"].includes(k)) {
    // a frame centres (or aligns) its content within itself; content larger than the frame
    // starts at its top and leading edge, where it can still be reached (scrolled to)
    const a = (p.frameAlignment || "center").toLowerCase();
    s.display = "flex";
    s.alignItems = a.includes("top") ? "flex-start" : a.includes("bottom") ? "flex-end" : "safe center";
    s.justifyContent = a.includes("leading") ? "flex-start" : a.includes("trailing") ? "flex-end" : "safe center";
  }
  // A row framed wider than what it holds keeps it together in the middle of the frame (or
  // where the frame's alignment says), as a stack in a frame is drawn: its first item never
  // sits on the frame's leading edge. A frame to all the width too: a button's label row of
  // all its width has its text in the middle.
  if (k === "HStack" && ("width" in p || "minWidth" in p || "maxWidth" in p)) {
    const a = (p.frameAlignment || "center").toLowerCase();
    s.justifyContent = a.includes("leading") ? "flex-start" : a.includes("trailing") ? "flex-end" : "safe center";
  }
  if (p.columns) {
    const cols = [];
    for (let i = 0; i < p.columns.length; i += 2) {
      const kind = p.columnKinds[i / 2], min = p.columns[i], max = p.columns[i + 1];
      cols.push(kind === "fixed" ? `${min}px` : kind === "adaptive" ? `repeat(auto-fill, minmax(${min}px, ${max < 0 ? "1fr" : max + "px"}))` : `minmax(${min}px, ${max < 0 ? "1fr" : max + "px"})`);
    }
    s.gridTemplateColumns = cols.join(" ");
  }
  const transforms = [];
  if (p.offset) transforms.push(`translate(${p.offset[0]}px, ${p.offset[1]}px)`);
  if ("scale" in p) transforms.push(`scale(${p.scale})`);
  if ("scaleY" in p) transforms.push(`scale(1, ${p.scaleY})`);
  if ("rotation" in p) transforms.push(`rotate(${p.rotation}deg)`);  // degrees, clockwise
  if (transforms.length) s.transform = transforms.join(" ");
  if ("grayscale" in p) s.filter = `grayscale(${p.grayscale})`;  // an unavailable context's icon
  if (p.animation) s.transition = transitionFor(p.animation);
  // Repeating animations run in the page only; the app keeps the node as it is.
  if (p.scalePulse) {
    const [from, to, duration] = p.scalePulse;
    s.setProperty("--pulse-from", from);
    s.setProperty("--pulse-to", to);
    const curve = { easeInOut: "ease-in-out", easeIn: "ease-in", easeOut: "ease-out", linear: "linear" }[p.scalePulseCurve] || "ease-in-out";
    s.animation = `orvale-scale-pulse ${duration}s ${curve} infinite alternate`;
  } else if (p.symbolEffect === "pulse") {
    s.animation = "orvale-symbol-pulse 1s ease-in-out infinite alternate";
  }
  if ("textSelection" in p) el.classList.toggle("selectable", !!p.textSelection);
  if (p.strikethrough) { s.textDecorationLine = "line-through"; s.textDecorationColor = paint(p.strikethrough); }
  if (p.id !== undefined) el.dataset.explicitId = p.id; else delete el.dataset.explicitId;
  if (p.scrollRevision > 0 && el._scrollRevision !== p.scrollRevision) {
    // Brings the descendant with the explicit id to the anchor once its children are in place.
    el._scrollRevision = p.scrollRevision;
    const block = { top: "start", center: "center", bottom: "end" }[p.scrollAnchor] || "nearest";
    requestAnimationFrame(() => {
      const target = [...el.querySelectorAll("[data-explicit-id]")].find((t) => t.dataset.explicitId === p.scrollTarget);
      if (target) target.scrollIntoView({ block, inline: "nearest", behavior: p.scrollAnimation ? "smooth" : "auto" });
    });
  }

  // look
  if ("opacity" in p) s.opacity = p.opacity;
  if ("blur" in p) s.filter = `blur(${p.blur}px)`;
  if (p.background) s.background = paint(p.background);
  if (p.foreground) {
    if (p.foreground.gradient) { s.backgroundImage = paint(p.foreground); s.backgroundClip = "text"; s.webkitBackgroundClip = "text"; s.color = "transparent"; }
    else s.color = paint(p.foreground);
  }
  if (p.tint) s.setProperty("--c-accentColor", paint(p.tint));
  if (p.fill && !(el instanceof SVGElement)) s.background = paint(p.fill);
  // A radial fill: the gradient's colours spread from startRadius to endRadius points out from the centre.
  const radial = p.radialGradient || (p.gradientKind === "radial" ? [p.startRadius || 0, p.endRadius || 0] : null);
  if (radial && p.fill && p.fill.gradient && !svg) {
    const colors = p.fill.gradient.colors, [from, to] = radial;
    const at = (i) => (colors.length > 1 ? from + ((to - from) * i) / (colors.length - 1) : from);
    s.background = `radial-gradient(circle at center, ${colors.map((c, i) => `${css(c)} ${at(i)}px`).join(", ")})`;
  }
  if (p.containerBackground) s.background = paint(p.containerBackground);  // a widget's own background
  if (p.stroke && !(el instanceof SVGElement)) s.border = `${p.lineWidth || 1}px ${p.dash ? "dashed" : "solid"} ${paint(p.stroke)}`;
  if (k === "Shape") {
    if (p.shape === "circle") s.borderRadius = "50%";
    if (p.shape === "capsule") s.borderRadius = "9999px";
    if (p.shape === "roundedRectangle") s.borderRadius = `${p.cornerRadius}px`;
    if (!("width" in p) && !("height" in p)) { s.alignSelf = "stretch"; s.flex = "1"; }
  } else if ("cornerRadius" in p) { s.borderRadius = `${p.cornerRadius}px`; s.overflow = "hidden"; }
  if (p.clipShape === "circle") { s.borderRadius = "50%"; s.overflow = "hidden"; }
  if (p.clipShape === "capsule") { s.borderRadius = "9999px"; s.overflow = "hidden"; }
  if (p.clipShape === "rectangle") s.overflow = "hidden";
  if (p.shadow) s.boxShadow = `${p.shadow[1]}px ${p.shadow[2]}px ${p.shadow[0]}px ${paint(p.shadowColor)}`;
  if (k === "Material") s.backdropFilter = "blur(20px)", s.background = "var(--c-material)";
  if (p.font && p.font.font) {
    const f = p.font.font;
    s.fontSize = `${f.size || FONT_SIZES[f.style] || 17}px`;
    if (f.style === "headline") s.fontWeight = "600";
    if (f.style === "largeTitle" || f.style === "title") s.fontWeight = s.fontWeight || "400";
    const w = { ultraLight: 100, thin: 200, light: 300, regular: 400, medium: 500, semibold: 600, bold: 700, heavy: 800, black: 900 }[f.weight];
    if (w) s.fontWeight = w;
    if (f.design === "monospaced") s.fontFamily = "ui-monospace, monospace";
    if (f.design === "rounded") s.fontFamily = "ui-rounded, system-ui, sans-serif, 'Noto Color Emoji'";
    if (f.design === "serif") s.fontFamily = "ui-serif, serif";
    if (f.mono) s.fontVariantNumeric = "tabular-nums";
  }
  if (p.italic) s.fontStyle = "italic";
  // Extra room between lines, in points, over the text's own line height.
  if ("lineSpacing" in p) s.lineHeight = `calc(1.3em + ${p.lineSpacing}px)`;
  // A symbol drawn a size smaller or larger than its font's.
  if (p.imageScale) s.fontSize = { small: "0.9em", medium: "1.2em", large: "1.5em" }[p.imageScale] || s.fontSize;
  if ("lineLimit" in p) {
    s.display = "-webkit-box"; s.webkitLineClamp = p.lineLimit; s.webkitBoxOrient = "vertical"; s.overflow = "hidden";
    // The clamped box lays its lines out as a block, so a frame's centring above no longer
    // applies: the lines take the frame's alignment themselves, and one line a frame of a
    // single height is centred in it by its line height.
    if (k === "Text" && ("maxWidth" in p || "minWidth" in p || "width" in p || "height" in p || "minHeight" in p)) {
      const a = (p.frameAlignment || "center").toLowerCase();
      s.textAlign = a.includes("leading") ? "left" : a.includes("trailing") ? "right" : "center";
      const h = "height" in p ? p.height : p.minHeight === p.maxHeight ? p.minHeight : undefined;
      if (p.lineLimit === 1 && typeof h === "number" && !a.includes("top") && !a.includes("bottom")) s.lineHeight = `${h}px`;
    }
  }
  if (p.textAlignment) s.textAlign = { leading: "left", trailing: "right", center: "center" }[p.textAlignment];
  if ("tracking" in p) s.letterSpacing = `${p.tracking}px`;
  if (p.truncation) s.textOverflow = "ellipsis";
  el.classList.toggle("disabled", !!p.disabled);
  if ("disabled" in el) el.disabled = !!p.disabled;
  if (p.hidden) s.visibility = "hidden";
  if (p.accessibilityIdentifier) el.dataset.testid = p.accessibilityIdentifier; else delete el.dataset.testid;
  if (p.accessibilityLabel) el.setAttribute("aria-label", p.accessibilityLabel);
  if (p.navigationTitle) el.dataset.title = p.navigationTitle; else delete el.dataset.title;
  const titleMode = p.navigationBarTitleDisplayMode || "";
  if (p.navigationTitle !== el._barTitle || titleMode !== el._barTitleMode) {
    el._barTitle = p.navigationTitle;
    el._barTitleMode = titleMode;
    if (p.navigationTitle) titled.add(el); else titled.delete(el);
    barsDirty = true;
  }
  // A section's footer (a view given as the footer) is drawn as one, under the rows.
  if (k !== "Section") el.classList.toggle("section-footer", p.footer === true);
  // An ideal size along an axis: the view neither shrinks nor wraps below it.
  if (p.fixedSizeHorizontal) { s.flexShrink = "0"; s.maxWidth = "none"; if (k === "Text") s.whiteSpace = "pre"; }
  if (p.fixedSizeVertical) { s.flexShrink = "0"; s.minHeight = "max-content"; }
  el.classList.toggle("no-content-background", p.scrollContentBackground === "hidden");
  if (k === "ScrollView") el.classList.toggle("horizontal", p.axis === "horizontal");  // scrolls sideways, its content in a row
  if (k === "ScrollView") el.classList.toggle("no-indicators", p.showsIndicators === false);  // scrolls without a scroll bar
  // A view that lets clicks through to what lies under it (confetti over a screen's buttons).
  if (p.allowsHitTesting === false) s.pointerEvents = "none";

  // content of each kind; a field sizes itself to its lines on its drawn style
  if (!svg && (k === "TextField" || k === "TextEditor")) s.flush();
  switch (k) {
    case "Text":
      // A styled text draws its runs (child spans, each with its own font); a run its own text.
      if (p.styledRuns) break;
      if ("run" in p) { if (el.textContent !== p.run) el.textContent = p.run; break; }
      if (el.textContent !== (p.text || "")) el.textContent = p.text || "";
      break;
    case "Image":
      if (p.systemName) { el.className = "n image icon" + (el._slot !== "content" ? " slot-" + el._slot : ""); drawSymbol(el, p.systemName); }
      else if (p.assetName && ASSETS.has(p.assetName)) {
        // A template image is the asset's shape filled with the foreground colour (its tint).
        el.textContent = "";
        el.dataset.asset = p.assetName;
        const src = `url("/${p.assetName}.svg?token=${encodeURIComponent(token)}")`;
        if (p.renderingMode === "template") {
          s.backgroundColor = "currentColor";
          for (const pre of ["mask", "webkitMask"]) {
            s[pre + "Image"] = src; s[pre + "Size"] = "contain"; s[pre + "Repeat"] = "no-repeat"; s[pre + "Position"] = "center";
          }
        } else {
          s.backgroundImage = src; s.backgroundSize = "contain"; s.backgroundRepeat = "no-repeat"; s.backgroundPosition = "center";
        }
      }
      else if (p.assetName) { el.textContent = p.assetName.slice(0, 2).toUpperCase(); el.dataset.asset = p.assetName; }
      break;
    case "Button":
      for (const c of ["bordered", "borderedProminent", "plain", "borderless", "destructive"]) el.classList.remove(c);
      if (p.buttonStyle && ["bordered", "borderedProminent", "plain"].includes(p.buttonStyle)) el.classList.add(p.buttonStyle);
      if (p.role === "destructive") el.classList.add("destructive");
      break;
    case "Toggle": el._input.checked = !!p.isOn; el._input.disabled = !!p.disabled; break;
    case "TextField": case "TextEditor": {
      if (k === "TextField") {
        el.type = p.fieldKind === "secure" ? "password" : p.fieldKind === "search" ? "search" : "text";
        el.classList.toggle("roundedBorder", p.textFieldStyle === "roundedBorder");
        el.classList.toggle("search", p.fieldKind === "search");
        if (p.keyboardType === "numberPad" || p.keyboardType === "decimalPad") el.inputMode = "decimal";
      }
      el.placeholder = p.placeholder || "";
      el.spellcheck = !p.autocorrectionDisabled;
      if (p.autocorrectionDisabled) el.setAttribute("autocorrect", "off"); else el.removeAttribute("autocorrect");
      el.autocapitalize = p.autocapitalization === "never" ? "off" : p.autocapitalization || "";
      // A field for a password: the browser's password handling, never its suggestions of text.
      if (p.textContentType === "password") el.autocomplete = "current-password"; else el.removeAttribute("autocomplete");
      // What the on-screen keyboard's Enter key says ("search", "done", "go", "send", "next").
      if (p.submitLabel) el.enterKeyHint = p.submitLabel === "return" ? "enter" : p.submitLabel; else el.removeAttribute("enterkeyhint");
      if ("revision" in p) {
        followEdits(el, p);
        if (k === "TextEditor") { el.classList.toggle("lines", "maxLines" in p); el.classList.toggle("editor", !("maxLines" in p)); fitLines(el); }
        break;
      }
      const v = p.value || "";
      // An echo of what this page typed is not applied again: the field already shows it (and
      // maybe more that was typed since); only a change made by the app replaces the text.
      const at = el._pending.indexOf(v);
      if (p.fieldKind === "secure") {
        // Only whether the app holds a secret comes back: the app's own change (a stored secret,
        // a cleared one) shows the mask or empties the field; the echo of typing changes nothing.
        const masked = !!p.masked;
        if (masked !== el._maskProp) {
          el._maskProp = masked;
          const echo = el._pendingMask.indexOf(masked);
          if (echo >= 0) el._pendingMask.splice(0, echo + 1);
          else { el._pendingMask = []; el._masked = masked; el.value = masked ? SECRET_MASK : ""; }
        }
      } else if (at >= 0) el._pending.splice(0, at + 1);
      else if (el.value !== v) {
        const focused = document.activeElement === el;
        const start = el.selectionStart;
        el.value = v;
        el._pending = [];
        if (focused && start !== null) el.setSelectionRange(Math.min(start, v.length), Math.min(start, v.length));
      }
      if (k === "TextEditor") { el.classList.toggle("lines", "maxLines" in p); el.classList.toggle("editor", !("maxLines" in p)); fitLines(el); }
      if (p.focused === true && document.activeElement !== el) el.focus();
      if ("cursor" in p && el._pending.length === 0) {
        // The app moved the cursor (an insertion, a deletion): put the caret there.
        const at = utf16Offset(el.value, p.cursor);
        if (el.selectionStart !== at || el.selectionEnd !== at) el.setSelectionRange(at, at);
        el._lastCursor = p.cursor;
      }
      break;
    }
    case "Slider":
      el.min = p.minimum; el.max = p.maximum; el.step = p.step || "any";
      if (document.activeElement !== el) el.value = p.value;
      break;
    case "Picker":
      el._label.textContent = p.text || "";
      el.classList.toggle("wheel", p.pickerStyle === "wheel");
      el.classList.toggle("menu", p.pickerStyle === "menu");
      for (const o of el._children) o.classList.toggle("selected", o._p && o._p.tag === p.selection);
      if (p.pickerStyle === "menu") {
        const chosen = el._children.find((o) => o._p && o._p.tag === p.selection);
        el._current.textContent = (chosen && chosen._p.text) || "Choose";
      }
      break;
    case "PickerOption":
      if (!el._children.length && (p.caption || p.symbolColor)) {
        // A rich option: its symbol (in its own colour), its label and a caption line under it.
        const drawn = JSON.stringify([p.systemName, p.symbolColor, p.text, p.caption]);
        if (el._drawn !== drawn) {
          el._drawn = drawn;
          el.classList.add("rich");
          const parts = [];
          if (p.systemName) {
            const icon = make("span", "icon");
            drawSymbol(icon, p.systemName);
            if (p.symbolColor) icon.style.color = paint(p.symbolColor);
            parts.push(icon);
          }
          const texts = make("span", "option-texts");
          const label = make("span", "option-label");
          label.textContent = p.text || "";
          texts.append(label);
          if (p.caption) { const caption = make("span", "option-caption"); caption.textContent = p.caption; texts.append(caption); }
          parts.push(texts);
          el.replaceChildren(...parts);
        }
      } else if (!el._children.length && el.textContent !== (p.text || "")) { el._drawn = undefined; el.classList.remove("rich"); el.textContent = p.text || ""; }
      el.classList.toggle("selected", !!p.selected);
      if (p.selected && el.parentNode && el.parentNode.parentNode && el.parentNode.parentNode._p && el.parentNode.parentNode._p.pickerStyle === "wheel")
        requestAnimationFrame(() => el.scrollIntoView({ block: "center" }));
      break;
    case "Progress":
      el.classList.toggle("circular", p.progressStyle === "circular");
      el.classList.toggle("small", p.controlSize === "small" || p.controlSize === "mini");
      if (p.progressStyle === "linear") {
        if (!el._bar) { el._bar = make("progress"); el.prepend(el._bar); }
        el._bar.max = p.total; el._bar.value = p.value;
      }
      break;
    case "Page": {
      keepScroll(el, !!p.covered);
      el.classList.toggle("covered", !!p.covered);
      const canGoBack = h.includes("back");
      if (canGoBack && !el._back) {
        el._back = make("button", "button back");
        el._back.textContent = "‹ Back";
        el._back.addEventListener("click", (e) => { e.stopPropagation(); send(el._id, "back"); });
        barsDirty = true;
      } else if (!canGoBack && el._back) {
        el._back.remove();
        el._back = null;
        barsDirty = true;
      }
      break;
    }
    case "Tab": {
      keepScroll(el, !!p.inactive);
      if (el.classList.contains("inactive") !== !!p.inactive) barsDirty = true;
      el.classList.toggle("inactive", !!p.inactive);
      const bar = el.parentNode && el.parentNode.parentNode;
      if (bar && bar._kind === "TabView") buildTabBar(bar);
      break;
    }
    case "Sheet": case "FullScreenCover": case "Alert": case "ConfirmationDialog":
      if (el._modal._title) { el._modal._title.textContent = p.title || ""; el._modal._message.textContent = p.message || ""; }
      if (k === "Sheet") {
        // The smallest detent sets the height the sheet opens at; a grabber when asked for (or
        // when the sheet can take more than one height, as the platform does).
        const detents = p.detents || [];
        el._modal.classList.toggle("detent-medium", detents.length > 0 && !detents.includes("large"));
        el._modal.classList.toggle("detent-resizable", detents.includes("medium") && detents.includes("large"));
        const grabber = p.dragIndicator === "visible" || (p.dragIndicator !== "hidden" && detents.length > 1);
        if (grabber && !el._grabber) { el._grabber = make("div", "grabber"); el._modal.prepend(el._grabber); }
        if (!grabber && el._grabber) { el._grabber.remove(); el._grabber = null; }
      }
      break;
    case "ShareSheet": drawShareSheet(el, p); break;
    case "FileImporter": el._input.accept = (p.accept || []).join(","); el._maximumBytes = p.maximumBytes || 0;
      el._limitLine.textContent = el._maximumBytes ? `Files up to ${byteText(el._maximumBytes)}.` : ""; break;
    case "Section":
      if (p.footer && typeof p.footer === "string") {
        if (!el._footer) { el._footer = make("div", "section-footer"); el.append(el._footer); }
        el._footer.textContent = p.footer;
      }
      break;
    case "Canvas":
      if (p.canvasSize) { el.setAttribute("viewBox", `0 0 ${p.canvasSize[0]} ${p.canvasSize[1]}`); el.setAttribute("width", p.width || p.canvasSize[0]); el.setAttribute("height", p.height || p.canvasSize[1]); }
      break;
    case "Path": {
      const pts = p.points || [];
      let d = "";
      for (let i = 0; i + 1 < pts.length; i += 2) d += `${i ? "L" : "M"}${pts[i]} ${pts[i + 1]} `;
      if (p.closed) d += "Z";
      el.setAttribute("d", d);
      el.setAttribute("fill", p.fill ? paint(p.fill) : "none");
      el.setAttribute("stroke", p.stroke ? paint(p.stroke) : "none");
      el.setAttribute("stroke-width", p.lineWidth || 1);
      break;
    }
    case "Chart": queueChart(el); break;
    case "ChartMark": queueChart(el.parentElement && el.parentElement.closest(".chart")); break;
    case "Menu": break;
    case "ForEach": {
      // The rows' height as the last frame measured it (a patch reads no layout); the next
      // frame measures again and sizes the filler to it.
      sizeFiller(el);
      break;
    }
  }
  if (p.dragMinimumDistance !== undefined || p.longPressMinimumDuration !== undefined) attachGestures(el);
  if (p.reportsWidth && widthObserver && !el._observedWidth) { el._observedWidth = true; widthObserver.observe(el); }
  if (p.tracksTouches) attachTouches(el);
  if (h.includes("refresh")) attachRefresh(el);
  if (p.reportsFrame && frameObserver && !el._observedFrame) {
    el._observedFrame = true;
    frameObserver.observe(el);
    requestAnimationFrame(() => reportFrame(el));
  }
  if (p.mask && p.mask.gradient) { s.maskImage = paint(p.mask); s.webkitMaskImage = paint(p.mask); }
  if (!svg) s.finish();
  if (k === "Menu" && el._children) {
    const label = el._children.find((c) => c._slot === "label");
    if (label && label.parentNode !== el._summary) el._summary.append(label);
  }
  // What a gesture or a popup set on the element outlives a redraw of its properties.
  if (popup && popup.box === el) placePopup();
  if (swiped && (swiped.row === el || swiped.row === el._up)) showSwipe();
}

// ---- share sheet: each text can be copied (the app puts it on its pasteboard) or saved, each
// file saved; the app serves the downloads while the sheet is shown ----
function shareDownload(el, index) {
  const a = make("a", "button bordered share-download");
  a.href = `/share/${el._id}/${index}?token=${encodeURIComponent(token)}`;
  a.setAttribute("download", "");
  a.textContent = "Save";
  a.addEventListener("click", (e) => e.stopPropagation());
  return a;
}
function drawShareSheet(el, p) {
  const kinds = p.itemKinds || [], titles = p.itemTitles || [];
  const drawn = JSON.stringify([kinds, titles]);
  if (el._drawn === drawn) return;
  el._drawn = drawn;
  el.classList.add("share-sheet");
  const rows = kinds.map((kind, i) => {
    const row = make("div", "share-item");
    row.dataset.shareKind = kind;
    const title = make("span", kind === "text" ? "share-text" : "share-file");
    title.textContent = titles[i] || "";
    const actions = make("span", "share-actions");
    if (kind === "text") {
      const copy = make("button", "button bordered share-copy");
      copy.textContent = "Copy";
      copy.addEventListener("click", (e) => { e.stopPropagation(); send(el._id, "select", { text: String(i) }); });
      actions.append(copy);
    }
    actions.append(shareDownload(el, i));
    row.append(title, actions);
    return row;
  });
  // A save leaves the sheet shown (the user may save or copy again): its own Close leaves it.
  const close = make("button", "button share-close");
  close.textContent = "Close";
  close.dataset.testid = "share.close";
  close.addEventListener("click", (e) => {
    e.stopPropagation();
    const sheet = el.closest(".modal-backdrop");
    if (sheet && sheet._h.includes("dismiss")) send(sheet._id, "dismiss");
  });
  el.replaceChildren(...rows, close);
}

// ---- lazy lists ----
// A lazy list builds only the rows the page has shown (plus a margin); the page tells the app
// how far down each list is shown whenever it scrolls, resizes or changes.
const lazyLists = new Set();
function rowHeight(el) {
  const rows = el._children.slice(0, 20).map((c) => c.getBoundingClientRect().height).filter((h) => h > 0);
  return rows.length ? rows.reduce((a, b) => a + b, 0) / rows.length : 44;
}
// Until the page has measured a list's rows, they are as high as the list said (or 44 points).
function rowHeightOf(el) {
  if (el._rowHeight) return el._rowHeight;
  const estimate = el._p && el._p.estimatedRowHeight;
  return typeof estimate === "number" && estimate >= 1 ? estimate : 44;
}
function sizeFiller(el) {
  const p = el._p || {};
  const pending = Math.max(0, (p.count || 0) - (p.built || 0));
  const height = pending ? `${pending * rowHeightOf(el)}px` : "0";
  if (el._fillerHeight !== height) { el._fillerHeight = height; el._filler.style.height = height; }
  el._filler.hidden = !pending;
}
function reportVisible() {
  for (const el of lazyLists) {
    if (el._filler.hidden || !el.isConnected) continue;
    // A list the page does not draw (a hidden tab, a covered page) shows none of its rows: its
    // filler has no box, whose zero rectangle would read as rows in view.
    if (!el._filler.getClientRects().length) continue;
    if (el._children.length) {
      const measured = rowHeight(el);
      if (measured !== el._rowHeight) { el._rowHeight = measured; sizeFiller(el); }
    }
    const filler = el._filler.getBoundingClientRect();
    // how far the filler reaches into the visible part of its scroll container (or the window)
    let bottom = window.innerHeight;
    for (let a = el.parentElement; a; a = a.parentElement) {
      const o = getComputedStyle(a).overflowY;
      if (o === "auto" || o === "scroll") { bottom = Math.min(bottom, a.getBoundingClientRect().bottom); break; }
    }
    if (filler.top >= bottom) continue;
    const shown = (el._p.built || 0) + Math.ceil((Math.min(bottom, filler.bottom) - filler.top) / rowHeightOf(el));
    if (shown > (el._reported || 0)) { el._reported = shown; send(el._id, "visible", { value: shown }); }
  }
}
let visibleQueued = false;
function queueVisible() {
  if (visibleQueued) return;
  visibleQueued = true;
  requestAnimationFrame(() => { visibleQueued = false; reportVisible(); });
}
document.addEventListener("scroll", queueVisible, { capture: true, passive: true });
window.addEventListener("resize", queueVisible, { passive: true });

// ---- patches ----
function apply(op) {
  const el = els.get(op.id);
  if (!el) return;
  if (op.op === "props") applyProps(el, op.p || {}, op.h || []);
  else if (op.op === "children") setChildren(el, op.c || []);
  else if (op.op === "replace") {
    const parent = el._up && el._up._children.includes(el) ? el._up : undefined;
    drop(el);
    const fresh = build(op.node);
    // A presentation is drawn in the layer above the page, a toolbar item in its page's bar.
    if (parent && fresh._slot === "presentation" && PRESENTED.has(fresh._kind)) present(fresh, parent);
    else if (parent && fresh._slot === "toolbar") { fresh._owner = parent; toolbarItems.add(fresh); barsDirty = true; }
    else el.replaceWith(fresh);
    if (parent) {
      parent._children = parent._children.map((c) => (c === el ? fresh : c));
      fresh._up = parent;
      markSectionOf(parent);
    } else root = fresh;
  }
}

// ---- charts: the marks' values drawn as SVG; ticks come computed from the app ----
const pendingCharts = new Set();
function queueChart(el) {
  if (!el) return;
  if (!pendingCharts.size) requestAnimationFrame(() => { for (const c of pendingCharts) drawChart(c); pendingCharts.clear(); });
  pendingCharts.add(el);
}
const svgNode = (tag, attrs = {}) => {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
};
let chartGradients = 0;
// A fill as an SVG paint: a colour, or a gradient defined in `defs`.
function chartPaint(defs, fill) {
  if (!fill) return "currentColor";
  if (fill.color) return css(fill.color);
  const g = fill.gradient;
  const id = `chartfill${++chartGradients}`;
  const horizontal = g.start === "leading" || g.start === "trailing";
  const grad = svgNode("linearGradient", { id, x1: 0, y1: 0, x2: horizontal ? 1 : 0, y2: horizontal ? 0 : 1 });
  g.colors.forEach((c, i) => {
    const stop = svgNode("stop", { offset: g.colors.length > 1 ? i / (g.colors.length - 1) : 0 });
    stop.style.stopColor = css(c);
    grad.append(stop);
  });
  defs.append(grad);
  return `url(#${id})`;
}
// A centripetal Catmull-Rom spline (alpha 0.5) through the points, as cubic Bezier segments.
function catmullRom(pts) {
  if (!pts.length) return "";
  let d = `M${pts[0][0]},${pts[0][1]}`;
  const dist = (a, b) => Math.pow(Math.hypot(b[0] - a[0], b[1] - a[1]), 0.5);
  for (let i = 0; i + 1 < pts.length; i++) {
    const p0 = pts[Math.max(0, i - 1)], p1 = pts[i], p2 = pts[i + 1], p3 = pts[Math.min(pts.length - 1, i + 2)];
    const d1 = dist(p0, p1), d2 = dist(p1, p2), d3 = dist(p2, p3);
    const c1 = d1 && d2 ? [0, 1].map((k) => (d1 * d1 * p2[k] - d2 * d2 * p0[k] + (2 * d1 * d1 + 3 * d1 * d2 + d2 * d2) * p1[k]) / (3 * d1 * (d1 + d2))) : p1;
    const c2 = d3 && d2 ? [0, 1].map((k) => (d3 * d3 * p1[k] - d2 * d2 * p3[k] + (2 * d3 * d3 + 3 * d3 * d2 + d2 * d2) * p2[k]) / (3 * d3 * (d3 + d2))) : p2;
    d += ` C${c1[0]},${c1[1]} ${c2[0]},${c2[1]} ${p2[0]},${p2[1]}`;
  }
  return d;
}
function tickText(x, y, label, anchor, axis) {
  const t = svgNode("text", { x, y, "text-anchor": anchor, "font-size": 10, "data-tick": axis });
  t.style.fill = "var(--c-secondary, gray)";
  t.textContent = label;
  return t;
}
function drawChart(el) {
  if (!el.isConnected) return;
  const p = el._p || {};
  const marks = (el._children || []).filter((c) => c._kind === "ChartMark");
  const w = Math.max(120, el.clientWidth || 300), h = Number(p.height) || 180;
  let svg = el._svg;
  if (!svg) {
    svg = el._svg = svgNode("svg", { class: "chart-svg" });
    el.prepend(svg);
    // Drawn again whenever the chart's width changes.
    if (typeof ResizeObserver !== "undefined") {
      let lastWidth = el.clientWidth;
      new ResizeObserver(() => { if (el.clientWidth !== lastWidth) { lastWidth = el.clientWidth; queueChart(el); } }).observe(el);
    }
  }
  svg.setAttribute("width", w);
  svg.setAttribute("height", h);
  svg.setAttribute("viewBox", `0 0 ${w} ${h}`);
  svg.replaceChildren();
  const defs = svgNode("defs");
  svg.append(defs);
  const grid = (x1, y1, x2, y2) => {
    const l = svgNode("line", { x1, y1, x2, y2, "stroke-width": 0.5, "data-grid": "" });
    l.style.stroke = "var(--c-secondary, gray)";
    l.style.strokeOpacity = 0.3;
    svg.append(l);
  };
  const xTicks = (p.xTicks || []).map((v, i) => [v, (p.xTickLabels || [])[i] || ""]);
  const yTicks = (p.yTicks || []).map((v, i) => [v, (p.yTickLabels || [])[i] || ""]);
  for (const m of marks) m.style.display = "none";
  const sectors = marks.filter((m) => m._p.mark === "sector");
  const bars = marks.filter((m) => m._p.mark === "bar");
  if (sectors.length) {
    const total = sectors.reduce((a, m) => a + Math.max(0, Number(m._p.angle) || 0), 0) || 1;
    const cx = w / 2, cy = h / 2, r = Math.min(w, h) / 2 - 2;
    let a = -Math.PI / 2;
    for (const m of sectors) {
      const q = m._p;
      const span = (Math.max(0, Number(q.angle) || 0) / total) * 2 * Math.PI;
      const inner = r * (q.innerRadiusRatio ?? 0.5);
      const inset = sectors.length > 1 ? (q.angularInset || 0) / r : 0;
      const a0 = a + inset / 2, a1 = a + span - inset / 2;
      a += span;
      if (a1 <= a0) continue;
      const pt = (rad, ang) => `${cx + rad * Math.cos(ang)},${cy + rad * Math.sin(ang)}`;
      const large = a1 - a0 > Math.PI ? 1 : 0;
      const full = a1 - a0 >= 2 * Math.PI - 1e-6;
      const d = full
        ? `M${pt(r, a0)} A${r},${r} 0 1 1 ${pt(r, a0 + Math.PI)} A${r},${r} 0 1 1 ${pt(r, a0)} M${pt(inner, a0)} A${inner},${inner} 0 1 0 ${pt(inner, a0 + Math.PI)} A${inner},${inner} 0 1 0 ${pt(inner, a0)} Z`
        : `M${pt(r, a0)} A${r},${r} 0 ${large} 1 ${pt(r, a1)} L${pt(inner, a1)} A${inner},${inner} 0 ${large} 0 ${pt(inner, a0)} Z`;
      const path = svgNode("path", { d, "data-mark": "sector", "fill-rule": "evenodd", "stroke-linejoin": "round" });
      path.setAttribute("fill", chartPaint(defs, q.fill));
      svg.append(path);
    }
    return;
  }
  if (bars.length) {
    const rowH = h / bars.length, labelW = Math.min(120, w * 0.32), noteW = 90;
    const maxV = Math.max(1e-9, ...bars.map((m) => Number(m._p.xValue) || 0), ...xTicks.map((t) => t[0]));
    const plotW = Math.max(10, w - labelW - noteW);
    const xOf = (v) => labelW + (v / maxV) * plotW;
    for (const [v, label] of xTicks) {
      grid(xOf(v), 0, xOf(v), h);
      svg.append(tickText(xOf(v), h + 12, label, "middle", "x"));
    }
    bars.forEach((m, i) => {
      const q = m._p;
      const y = i * rowH + rowH * 0.18, bh = rowH * 0.64;
      const bw = Math.max(1, xOf(Number(q.xValue) || 0) - labelW);
      const rect = svgNode("rect", { x: labelW, y, width: bw, height: bh, rx: Math.min(q.cornerRadius || 0, bh / 2), "data-mark": "bar" });
      rect.setAttribute("fill", chartPaint(defs, q.fill));
      svg.append(rect);
      const label = tickText(labelW - 6, i * rowH + rowH / 2 + 4, q.y || "", "end", "y");
      label.setAttribute("font-size", 11);
      svg.append(label);
      // The annotation (the mark's own child) sits after the bar's end.
      m.style.display = "flex";
      m.style.position = "absolute";
      m.style.left = `${labelW + bw}px`;
      m.style.top = `${i * rowH}px`;
      m.style.height = `${rowH}px`;
      m.style.width = `${noteW}px`;
      m.style.alignItems = "center";
      m.style.justifyContent = "flex-start";
      m.style.background = "none";  // the fill is the bar's, not the annotation's
    });
    return;
  }
  // Marks over dates: an area to the baseline, a line and a point per value.
  const points = marks.filter((m) => m._p.mark === "point");
  const left = 40, bottom = 18, top = 6, right = 8;
  const xs = points.map((m) => Number(m._p.xValue) || 0);
  const minX = Math.min(...xs, ...xTicks.map((t) => t[0])), maxX = Math.max(...xs, ...xTicks.map((t) => t[0]));
  const maxY = Math.max(1e-9, ...points.map((m) => Number(m._p.y) || 0), ...yTicks.map((t) => t[0]));
  const xOf = (v) => (maxX > minX ? left + ((v - minX) / (maxX - minX)) * (w - left - right) : (left + w - right) / 2);
  const yOf = (v) => top + (1 - v / maxY) * (h - top - bottom);
  for (const [v, label] of yTicks) {
    grid(left, yOf(v), w - right, yOf(v));
    svg.append(tickText(left - 4, yOf(v) + 3, label, "end", "y"));
  }
  for (const [v, label] of xTicks) {
    grid(xOf(v), top, xOf(v), h - bottom);
    svg.append(tickText(xOf(v), h - 4, label, "middle", "x"));
  }
  if (!points.length) return;
  const pts = points.map((m) => [xOf(Number(m._p.xValue) || 0), yOf(Number(m._p.y) || 0)]);
  const curve = catmullRom(pts);
  const area = marks.find((m) => m._p.mark === "area"), line = marks.find((m) => m._p.mark === "line");
  if (area) {
    const d = `${curve} L${pts[pts.length - 1][0]},${yOf(0)} L${pts[0][0]},${yOf(0)} Z`;
    const path = svgNode("path", { d, "data-mark": "area" });
    path.setAttribute("fill", chartPaint(defs, area._p.fill));
    svg.append(path);
  }
  if (line) {
    const path = svgNode("path", { d: curve, fill: "none", "stroke-width": line._p.strokeWidth || 2, "data-mark": "line" });
    path.style.stroke = line._p.stroke ? css(line._p.stroke.color || line._p.stroke) : "currentColor";
    svg.append(path);
  }
  points.forEach((m, i) => {
    const radius = Math.sqrt((m._p.symbolSize || 30) / Math.PI);
    const c = svgNode("circle", { cx: pts[i][0], cy: pts[i][1], r: radius, "data-mark": "point" });
    c.setAttribute("fill", chartPaint(defs, m._p.fill));
    svg.append(c);
  });
}

let root = null;
function onMessage(msg) {
  document.documentElement.classList.toggle("dark", msg.scheme === "dark");
  if (msg.type === "tree") {
    els.clear();
    refreshing.clear();  // a new page of the app: no action of the old one is waited for
    // Nor any of its popups, swipes, layers or bars.
    closePopup();
    closeSwipe();
    for (const set of [presented, toolbarItems, titled, heads, sectionsDirty]) set.clear();
    layerRoot().replaceChildren();
    root = build(msg.root);
    document.getElementById("root").replaceChildren(root);
  } else if (msg.type === "patch") {
    for (const op of msg.ops) apply(op);
  } else if (msg.type === "refreshed") {
    refreshEnded(msg.id);
    return;
  }
  afterRender();
  document.body.dataset.renders = String(Number(document.body.dataset.renders || 0) + 1);
  if (lazyLists.size) queueVisible();
}

// ---- accessible names: every control a screen reader can reach says what it does ----
// A control's name is the label its view set (accessibilityLabel), else its own text, else the
// name of the symbol it shows (SYMBOL_NAMES). Kept up to date as the page changes, whoever
// changed it (a patch, a bar's layout, a drawn option).
const CONTROLS = "button, summary, a[href], label.toggle, input:not([type=checkbox]):not([type=file]), textarea";
const spokenText = (el) => {
  let text = "";
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const hidden = n.parentElement.closest('[aria-hidden="true"]');
    if (hidden && el.contains(hidden)) continue;
    text += n.textContent;
    if (text.trim()) return text.trim();
  }
  return text.trim();
};
// A switch or a field without a label of its own is named by the row it sits in: the row's
// words, the control's own left out (a switch beside its title and subtitle).
function rowTitleOf(c) {
  for (let row = c.parentElement, depth = 0; row && depth < 3; row = row.parentElement, depth++) {
    let text = "";
    const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (c.contains(n) || n.parentElement.closest("[data-symbol], button, label.toggle, .popup")) continue;
      text += " " + n.textContent;
    }
    text = text.trim().replace(/\s+/g, " ");
    if (text) return text.length > 80 ? text.slice(0, 80).replace(/\s\S*$/, "") : text;
  }
  return "";
}
function nameControl(c) {
  // A menu's or picker's button is drawn inside the node the view labelled.
  const owner = c._p ? c : c.parentElement;
  const own = owner && owner._p && owner._p.accessibilityLabel;
  if (own) {
    for (const t of c.matches("label.toggle") && c._input ? [c, c._input] : [c])
      if (t.getAttribute("aria-label") !== own) t.setAttribute("aria-label", own);
    c._autoNamed = false;
    return;
  }
  if (c.hasAttribute("aria-label") && !c._autoNamed) return;
  let name = "";
  const field = c.matches("input, textarea");
  if (field ? !c.placeholder : !spokenText(c)) {
    const named = field ? null : c.querySelector("[aria-label]");
    const symbol = field ? null : c.querySelector("[data-symbol]");
    name = named ? named.getAttribute("aria-label") : symbol ? symbolName(symbol.dataset.symbol) : rowTitleOf(c);
  }
  // Only a change is written: the observer sees its own writes. A switch's name goes on its
  // checkbox too, which is what a screen reader lands on.
  const targets = c.matches("label.toggle") && c._input ? [c, c._input] : [c];
  for (const t of targets) {
    if (name) { if (t.getAttribute("aria-label") !== name) t.setAttribute("aria-label", name); }
    else if (c._autoNamed) t.removeAttribute("aria-label");
  }
  c._autoNamed = !!name;
}
const namingObserver = typeof MutationObserver !== "undefined" ? new MutationObserver((records) => {
  const controls = new Set();
  const collect = (node) => {
    const el = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    if (!el) return;
    const c = el.closest(CONTROLS);
    if (c) controls.add(c);
    if (node.nodeType === Node.ELEMENT_NODE && node.firstElementChild) for (const d of node.querySelectorAll(CONTROLS)) controls.add(d);
  };
  for (const r of records) {
    collect(r.target);
    for (const n of r.addedNodes) collect(n);
  }
  for (const c of controls) if (c.isConnected) nameControl(c);
}) : null;
if (namingObserver) namingObserver.observe(document.body, { subtree: true, childList: true, characterData: true,
  attributes: true, attributeFilter: ["data-symbol", "aria-label"] });

// ---- Escape: the top-most presentation closes when the user may dismiss it; otherwise the
// first view inside it that takes Escape (a screen that cannot be clicked away) gets it ----
function exitTarget(el, top) {
  if (!top && el.classList.contains("modal-backdrop")) return null;
  if (el._h && el._h.includes("dismiss")) return el;
  for (const child of el.children) {
    const found = exitTarget(child, false);
    if (found) return found;
  }
  return null;
}
document.addEventListener("keydown", (e) => {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  const layers = document.querySelectorAll(".modal-backdrop");
  if (!layers.length) return;
  const target = exitTarget(layers[layers.length - 1], true);
  if (!target) return;
  e.preventDefault();
  send(target._id, "dismiss");
});

// ---- context menus: a right-click or a 500 ms press on a view opens its menu as a popup at
// the pointer; a click taps an item (greyed items do nothing), Escape or a click outside closes
// it (as every popup). The press that opened it taps nothing on release. ----
function contextMenuOwner(target) {
  for (let el = target; el && el !== document.body; el = el.parentElement) {
    if (el.classList && el.classList.contains("context-menu")) return null;  // inside an open menu
    const menu = el._children && el._children.find((c) => c._kind === "ContextMenu");
    if (menu) return menu;
  }
  return null;
}
function showContextMenu(menu, x, y) {
  menu.classList.add("context-menu");
  openPopup(menu, menu, { x, y });
}
document.addEventListener("contextmenu", (e) => {
  const menu = contextMenuOwner(e.target);
  if (!menu) return;
  e.preventDefault();
  showContextMenu(menu, e.clientX, e.clientY);
});
let contextPress = null;
document.addEventListener("pointerdown", (e) => {
  if (e.button !== 0 || contextPress) return;
  const menu = contextMenuOwner(e.target);
  if (!menu) return;
  const press = { id: e.pointerId, x: e.clientX, y: e.clientY };
  press.timer = setTimeout(() => {
    contextPress = null;
    showContextMenu(menu, press.x, press.y);
    // The release that ends the press is no tap on what it began over.
    const swallow = (c) => { c.stopPropagation(); c.preventDefault(); };
    window.addEventListener("click", swallow, { capture: true, once: true });
    window.addEventListener("pointerup", () => setTimeout(() => window.removeEventListener("click", swallow, true), 0), { once: true });
  }, 500);
  contextPress = press;
}, true);
const endContextPress = (e) => {
  if (!contextPress || contextPress.id !== e.pointerId) return;
  if (e.type === "pointermove" && Math.hypot(e.clientX - contextPress.x, e.clientY - contextPress.y) < 8) return;
  clearTimeout(contextPress.timer);
  contextPress = null;
};
for (const type of ["pointermove", "pointerup", "pointercancel"]) document.addEventListener(type, endContextPress, true);

// ---- scene phase: the app is active while a page showing it is visible ----
function reportVisibility() {
  if (socket && socket.readyState === WebSocket.OPEN)
    socket.send(JSON.stringify({ type: "scene", visible: document.visibilityState === "visible" }));
}
document.addEventListener("visibilitychange", reportVisibility);

function connect() {
  socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
  socket.onopen = reportVisibility;
  socket.onmessage = (e) => onMessage(JSON.parse(e.data));
  socket.onclose = () => setTimeout(connect, 1000);
}
connect();
