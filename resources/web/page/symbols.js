// Symbols: the icon the page draws for each symbol name a view uses, and the words a screen reader
// says for one. The tables and the look-ups are pure; node's tests load this module as it is.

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
export function symbolName(name) {
  const n = String(name || "");
  const known = SYMBOL_NAMES[n] || SYMBOL_NAMES[n.replace(/\.(fill|circle|square)$/, "")];
  if (known) return known;
  const words = n.replace(/(\.(fill|circle|square))+$/, "").split(".").join(" ");
  return words ? words[0].toUpperCase() + words.slice(1) : "";
}
// Image assets that have a file in the client folder (NAME.svg); the others show their initials.
export const ASSETS = new Set(["OrvaleLogo", "GlobeKeyboard", "ObsidianIcon"]);
// The icon of a symbol name: its own, or that of the name without a last ".fill", ".circle" or
// ".square" (a symbol a user picked from data). A name with neither draws the stand-in glyph and
// is marked (data-unknown-symbol), so that a test fails on any symbol the page cannot draw.
export const glyphOf = (name) => SYMBOLS[name] || SYMBOLS[String(name).replace(/\.(fill|circle|square)$/, "")];
export function drawSymbol(el, name) {
  const glyph = glyphOf(name);
  if (el.textContent !== (glyph || "help_outline")) el.textContent = glyph || "help_outline";
  el.dataset.symbol = name;
  el.toggleAttribute("data-unknown-symbol", !glyph);
  // The icon font's ligature ("close", "more_horiz") is no word for a screen reader: the icon is
  // hidden from it, unless the view named the image itself; its control is named (nameControl).
  if (el.hasAttribute("aria-label")) { el.removeAttribute("aria-hidden"); el.setAttribute("role", "img"); }
  else el.setAttribute("aria-hidden", "true");
}
