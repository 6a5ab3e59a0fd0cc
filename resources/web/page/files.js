// Files in and out: the file chooser that uploads the chosen file to the app, the notice when one
// did not arrive, and the share sheet's copies and downloads.

import { byteText } from "./format.js";
import { layerRoot } from "./layers.js";
import { make, nodeOf } from "./node.js";
import { send, token } from "./socket.js";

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

// ---- share sheet: each text can be copied (the app puts it on its pasteboard) or saved, each
// file saved; the app serves the downloads while the sheet is shown ----
function shareDownload(el, index) {
  const a = make("a", "button bordered share-download");
  a.href = `/share/${nodeOf(el).id}/${index}?token=${encodeURIComponent(token)}`;
  a.setAttribute("download", "");
  a.textContent = "Save";
  a.addEventListener("click", (e) => e.stopPropagation());
  return a;
}
export function drawShareSheet(el, p) {
  const node = nodeOf(el);
  const kinds = p.itemKinds || [], titles = p.itemTitles || [];
  const drawn = JSON.stringify([kinds, titles]);
  if (node.drawn === drawn) return;
  node.drawn = drawn;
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
      copy.addEventListener("click", (e) => { e.stopPropagation(); send(node.id, "select", { text: String(i) }); });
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
    if (sheet && nodeOf(sheet).h.includes("dismiss")) send(nodeOf(sheet).id, "dismiss");
  });
  el.replaceChildren(...rows, close);
}

// The platform's file chooser: a file input the user picks with; the chosen file goes to
// the app over this server, which closes the chooser.
export function buildFileImporter() {
  const el = make("div", "modal-backdrop alert file-importer");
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
  cancel.addEventListener("click", (e) => { e.stopPropagation(); send(nodeOf(el).id, "dismiss"); });
  input.addEventListener("change", () => {
    const file = input.files && input.files[0];
    if (!file) return;
    input.value = "";  // the same file may be chosen again after a failure
    // A file over the screen's limit is refused here, before any of it is sent.
    const limit = nodeOf(el).maximumBytes || 0;
    if (limit && file.size > limit) {
      uploadFailed(`“${file.name}” is ${byteText(file.size, true)}, larger than ${byteText(limit, true)}, the most this screen takes. Choose a smaller file.`);
      return;
    }
    input.disabled = cancel.disabled = true;
    status.textContent = "Uploading…";
    // XMLHttpRequest rather than fetch: it reports how much of the file has gone.
    const xhr = new XMLHttpRequest();
    xhr.open("POST", `/import/${nodeOf(el).id}?token=${encodeURIComponent(token)}`);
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
  nodeOf(el).input = input;
  nodeOf(el).limitLine = limitLine;
  nodeOf(el).modal = modal;
  nodeOf(el).content = modal;
  el.append(modal);
  el.addEventListener("click", (e) => { if (e.target === el) send(nodeOf(el).id, "dismiss"); });
  return el;
}
