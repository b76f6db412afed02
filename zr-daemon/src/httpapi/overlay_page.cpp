/*
 * Holds the overlay page as one HTML template and makes the served page by writing the access
 * token into it. In the browser, the script polls /status.json with that token on load and every
 * 500 ms. paint turns each answer into label, colour and figures, and clears the grey left by an
 * earlier failure. Style, markup and script are all inside the template, so the page loads nothing
 * else but the status.
 */
#include "httpapi/overlay_page.h"

namespace zr::httpapi {
namespace {

// Has to match the text in the template's TOKEN line exactly. If the two differ, overlay_page
// finds nothing to replace and returns the template unchanged, and the page then polls with the
// placeholder as its token.
constexpr std::string_view kPlaceholder = "__KORVANELLE_TOKEN__";

// Polls without waiting for the previous poll: a slow answer must not stall
// the card, and a failed or non-JSON answer (the 403 text) only greys it.
constexpr std::string_view kTemplate = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Korvanelle Overlay</title>
<style>
  :root { --accent: #34c759; }
  html, body { margin: 0; padding: 0; background: transparent; }
  #card {
    width: 220px;
    background: rgba(20, 22, 26, 0.82);
    border-radius: 12px;
    border: 1px solid rgba(255, 255, 255, 0.08);
    box-shadow: 0 6px 24px rgba(0, 0, 0, 0.35);
    padding: 12px 14px;
    color: #f2f2f7;
    font-family: -apple-system, BlinkMacSystemFont, system-ui, "Segoe UI", Roboto, Helvetica, Arial, sans-serif;
    -webkit-font-smoothing: antialiased;
  }
  #card.stale { opacity: 0.45; }
  .header { display: flex; align-items: center; gap: 8px; }
  .dot {
    width: 10px;
    height: 10px;
    border-radius: 50%;
    background: var(--accent);
    box-shadow: 0 0 8px var(--accent);
  }
  #label { font-size: 14px; font-weight: 700; letter-spacing: 0.2px; }
  #verdict { font-size: 11px; color: #9a9aa2; margin-top: 3px; line-height: 1.35; }
  .metrics { display: flex; gap: 14px; margin-top: 10px; }
  .value { font-size: 15px; font-weight: 700; font-variant-numeric: tabular-nums; }
  .key { font-size: 9px; font-weight: 700; color: #9a9aa2; letter-spacing: 0.6px; }
</style>
</head>
<body>
<div id="card">
  <div class="header">
    <div class="dot"></div>
    <div id="label">Connecting…</div>
  </div>
  <div id="verdict"></div>
  <div class="metrics">
    <div><div class="value" id="ping">--</div><div class="key">PING</div></div>
    <div><div class="value" id="loss">--</div><div class="key">LOSS</div></div>
    <div><div class="value" id="jitter">--</div><div class="key">JITTER</div></div>
  </div>
</div>
<script>
  const TOKEN = "__KORVANELLE_TOKEN__";
  const COLORS = {
    HEALTHY: "#34c759",
    UNSTABLE: "#ff9f0a",
    DOWN: "#ff453a",
    RECOVERING: "#ff9f0a",
  };
  const LABELS = {
    HEALTHY: "Network healthy",
    UNSTABLE: "Unstable",
    DOWN: "Connection down",
    RECOVERING: "Recovering",
  };
  const card = document.getElementById("card");
  const $ = (id) => document.getElementById(id);

  function paint(s) {
    card.classList.remove("stale");
    const state = s.net_state || "HEALTHY";
    document.documentElement.style.setProperty("--accent", COLORS[state] || COLORS.HEALTHY);
    $("label").textContent = LABELS[state] || "Network";
    $("verdict").textContent = s.verdict || "";
    $("ping").textContent = s.latency_ms == null ? "--" : Math.round(s.latency_ms) + "ms";
    $("loss").textContent = Math.round(s.loss_pct) + "%";
    $("jitter").textContent = Math.round(s.jitter_ms) + "ms";
  }

  async function poll() {
    try {
      const res = await fetch("/status.json?token=" + TOKEN, { cache: "no-store" });
      paint(await res.json());
    } catch (e) {
      card.classList.add("stale");
    }
  }

  poll();
  setInterval(poll, 500);
</script>
</body>
</html>
)HTML";

}  // namespace

// The placeholder is still in this text. The view refers to a constant, so it stays valid for the
// whole run.
std::string_view overlay_template() { return kTemplate; }

// Copies the template piece by piece, with the token in place of each placeholder. The token goes
// in as given, unescaped, into a quoted script string and from there into a query string; hex
// digits need no escaping in either.
std::string overlay_page(std::string_view token) {
  std::string page;
  // The 64 spare bytes cover a 48-digit token, which is 28 longer than the 20-character
  // placeholder it replaces, so the string need not grow.
  page.reserve(kTemplate.size() + 64);
  size_t from = 0;
  for (;;) {
    size_t at = kTemplate.find(kPlaceholder, from);
    // After the last placeholder, find gives npos and the rest of the template is added before the
    // loop ends.
    page += kTemplate.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (at == std::string_view::npos) break;
    page += token;
    // The search goes on in the template and not in the page built so far, so inserted text is
    // never searched for placeholders.
    from = at + kPlaceholder.size();
  }
  return page;
}

}  // namespace zr::httpapi
