// The page side of the web renderer: draws the tree the app sends, applies its patches by
// node id (so a focused field keeps its focus, caret and typed text), and sends events back.
// This module starts the page; its parts are the modules in page/, each named for its concern.

import { reset as resetBars, settleBars } from "./page/bars.js";
import { apply, build, reset as resetBuild } from "./page/build.js";
import { refreshEnded, reset as resetGestures, settleTaps } from "./page/gestures.js";
import { reset as resetLayers, settleLayers } from "./page/layers.js";
import { lazyLists, queueVisible } from "./page/lazy.js";
import { settleScrollAreas, settleScrolls } from "./page/scroll.js";
import { reset as resetSections, settleSections } from "./page/sections.js";
import { connect } from "./page/socket.js";

// Controls are named for a screen reader as the page changes: the module watches the page itself.
import "./page/naming.js";

// What a message changed beyond its nodes: the bars, the sections' rows, the views that take taps
// as buttons, the layers' order and the focus, and (at the next frame) the scroll positions of
// pages shown again, and the stacks that keep a scroll view's screen in view.
function afterRender() {
  settleBars();
  settleSections();
  settleTaps();
  settleLayers();
  settleScrolls();
  settleScrollAreas();
}

function onMessage(msg) {
  document.documentElement.classList.toggle("dark", msg.scheme === "dark");
  if (msg.type === "tree") {
    // A new page of the app: each module lets go of what it kept of the old one (in the order
    // the page did it by hand: the ids, the actions waited for, then the popups, swipes, layers
    // and bars).
    resetBuild();
    resetGestures();
    resetLayers();
    resetSections();
    resetBars();
    document.getElementById("root").replaceChildren(build(msg.root));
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

connect(onMessage);
