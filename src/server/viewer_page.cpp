/*
 * Builds the HTML page that replays one round, and holds the browser script that plays it. The
 * page carries what differs between rounds (frames address, cycle limit, colours, names) in data
 * attributes, and the script reads them once at start. From then on the script fetches frames as
 * JSON, applies each frame's changed cells to its grid and redraws the canvas. Buttons, slider and
 * timer all end in the script's show(), which decides whether to step forward, rebuild or fetch.
 */
#include "viewer_page.h"

#include "hill/page.h"
#include "pages.h"

namespace ternox::server {

namespace {

using hill::MarkupText;

// The player: fetches a page of frames around the cycle shown, draws the arena as the game
// window does (a 20-pixel grid from (10, 10), a circle in the program's colour with a white
// rim and an arrowhead in its direction), and plays, steps and seeks.
constexpr const char* Script = R"js(
(function () {
  'use strict';
  const box = document.getElementById('viewer');
  const d = box.dataset;
  const colours = [null, d.colour1, d.colour2];
  const maxCycles = Number(d.maxCycles);
  const framesUrl = d.frames;
  const canvas = document.getElementById('arena');
  const ctx = canvas.getContext('2d');
  const slider = document.getElementById('slider');
  const shown = document.getElementById('cycle');
  const counts = [null, document.getElementById('count1'), document.getElementById('count2')];
  const result = document.getElementById('result');
  const play = document.getElementById('play');
  const speed = document.getElementById('speed');
  // The grid's lines and machines' arrowheads: the game window's own coordinates.
  const heads = [null, [7, 13, 3, 9, 4, 9, 8, 5], [13, 7, 9, 3, 9, 4, 5, 8],
    [12, 13, 16, 9, 15, 9, 11, 5], [13, 12, 9, 16, 9, 15, 5, 11]];
  let page = null;      // {from, arena, frames, end}
  let next = null;      // the page after it, fetched ahead
  let cycle = 0;        // the cycle shown
  let grid = new Uint8Array(800);
  let end = null;       // {cycle, winner, draw} once known
  let playing = false, last = 0, owed = 0, asked = 0;

  function fetchPage(from) {
    const url = framesUrl + '?from=' + from + '&count=' + 1000;
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error('frames: ' + r.status);
      return r.json();
    });
  }
  function known(p, c) { return p && c >= p.from && c <= p.from + p.frames.length; }
  function limit() { return end ? end.cycle : maxCycles; }
  function apply(cells) {
    for (const c of cells) { const i = ((c[1] - 1) * 20 + c[0] - 1) * 2; grid[i] = c[2]; grid[i + 1] = c[3]; }
  }
  function rebuild(p, c) {
    grid = new Uint8Array(800);
    apply(p.arena);
    for (let k = 0; k < c - p.from; ++k) apply(p.frames[k]);
  }
  function learn(p) {
    if (p.end) { end = p.end; slider.max = end.cycle; }
  }
  function draw() {
    ctx.fillStyle = '#000000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.strokeStyle = '#b4b4b4';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let i = 0; i <= 20; ++i) {
      const g = 10 + 20 * i + 0.5;
      ctx.moveTo(g, 10); ctx.lineTo(g, 411);
      ctx.moveTo(10, g); ctx.lineTo(411, g);
    }
    ctx.stroke();
    const machines = [0, 0, 0];
    for (let y = 1; y <= 20; ++y) for (let x = 1; x <= 20; ++x) {
      const i = ((y - 1) * 20 + x - 1) * 2, owner = grid[i], dir = grid[i + 1];
      if (!owner) continue;
      machines[owner] = (machines[owner] || 0) + 1;
      const x0 = 10 + 20 * (x - 1), y0 = 10 + 20 * (y - 1);
      ctx.fillStyle = colours[owner] || '#888888';
      ctx.strokeStyle = '#ffffff';
      ctx.beginPath();
      ctx.ellipse(x0 + 10, y0 + 10, 8.5, 8.5, 0, 0, 2 * Math.PI);
      ctx.fill(); ctx.stroke();
      const a = heads[dir];
      if (!a) continue;
      ctx.beginPath();
      ctx.moveTo(x0 + a[0] + 0.5, y0 + a[1] + 0.5); ctx.lineTo(x0 + a[2] + 0.5, y0 + a[3] + 0.5);
      ctx.moveTo(x0 + a[4] + 0.5, y0 + a[5] + 0.5); ctx.lineTo(x0 + a[6] + 0.5, y0 + a[7] + 0.5);
      ctx.stroke();
    }
    shown.textContent = String(cycle);
    slider.value = cycle;
    counts[1].textContent = String(machines[1]);
    counts[2].textContent = String(machines[2]);
    if (end && cycle >= end.cycle)
      result.textContent = end.draw ? 'a draw after ' + end.cycle + ' cycles'
        : (end.winner ? d['name' + end.winner] + ' wins at cycle ' + end.cycle : '');
    else
      result.textContent = '';
    box.dataset.shown = String(cycle);
  }
  // Shows cycle c, fetching its page first if neither page held holds it.
  function show(c) {
    c = Math.max(0, Math.min(c, limit()));
    if (known(page, c)) {
      if (c < cycle || c - cycle > 50 || c < page.from) rebuild(page, c);
      else for (let k = cycle; k < c; ++k) apply(page.frames[k - page.from]);
      cycle = c;
      draw();
      ahead();
      return Promise.resolve();
    }
    if (known(next, c)) { page = next; next = null; cycle = page.from; rebuild(page, page.from); return show(c); }
    const wanted = ++asked;
    return fetchPage(c).then(function (p) {
      if (wanted !== asked) return;
      learn(p);
      page = p; next = null;
      cycle = Math.min(c, p.from + p.frames.length);
      rebuild(p, cycle);
      draw();
      ahead();
    });
  }
  // The page after this one, asked for before it is needed.
  function ahead() {
    if (next || !page || page.end) return;
    const from = page.from + page.frames.length;
    if (from - cycle > 500) return;
    next = { pending: true, from: -1, frames: [] };
    fetchPage(from).then(function (p) { learn(p); next = p; }, function () { next = null; });
  }
  function tick(now) {
    if (!playing) return;
    const rate = Number(speed.value);
    owed += (now - last) * rate / 1000;
    last = now;
    const steps = Math.floor(owed);
    if (steps > 0) {
      owed -= steps;
      const target = Math.min(cycle + steps, limit());
      if (known(page, target) || known(next, target)) show(target);
      else if (next && next.pending) { /* waiting for the page ahead */ }
      else show(target);
      if (cycle >= limit()) { stop(); return; }
    }
    requestAnimationFrame(tick);
  }
  function start() {
    if (cycle >= limit()) show(0);
    playing = true; play.textContent = '❚❚ pause'; last = performance.now(); owed = 0;
    requestAnimationFrame(tick);
  }
  function stop() { playing = false; play.textContent = '▶ play'; }
  play.addEventListener('click', function () { playing ? stop() : start(); });
  document.getElementById('step').addEventListener('click', function () { stop(); show(cycle + 1); });
  document.getElementById('back').addEventListener('click', function () { stop(); show(cycle - 1); });
  slider.addEventListener('input', function () { stop(); show(Number(slider.value)); });
  window.ternoxViewer = { show: show, cycle: function () { return cycle; }, grid: function () { return grid; } };
  const hash = /^#c(\d+)$/.exec(location.hash);
  show(hash ? Number(hash[1]) : 0).then(function () {
    box.dataset.ready = 'yes';
    if (/[?&]play/.test(location.search)) start();
  });
})();
)js";

} // namespace

// The text is the same for every round and has static storage, so the caller must not free it. In
// it, a page of n frames starting at cycle f covers cycles f to f + n, and frame k leads from
// cycle f + k to the next. Frames hold only new values and cannot be undone, so going back, or
// forward by more than 50 cycles, rebuilds from the page's opening arena. With 1000 frames from
// cycle 0, the next page is asked for once cycle 500 is shown. A late answer to an older seek is
// dropped by comparing `wanted` with `asked`.
const char* ViewerScript()
{
    return Script;
}

// Expects `round` to be 1 or more; neither that nor the upper limit pairing.Rounds is checked
// here. A program missing from the view does not stop the page, since both lookups below have a
// fallback.
std::string ViewerPage(const TView& view, const hill::TPairingRow& pairing, uint64_t round)
{
    // Each round has its own seed, counted up from the pairing's: with Seed 500, round 1 uses 500
    // and round 3 uses 502. The commands at the foot of the page need this number to replay the
    // same round.
    const uint64_t seed = pairing.Seed + round - 1;
    const std::string first = ProgramLabel(view, pairing.First);
    const std::string second = ProgramLabel(view, pairing.Second);
    const hill::TProgramRow* a = view.Program(pairing.First);
    const hill::TProgramRow* b = view.Program(pairing.Second);
    // These names go into the script's result line, as in "NAME wins at cycle 840". Without a
    // program row the player's number stands in, giving "1 wins at cycle 840".
    const std::string name1 = a ? hill::ShownName(a->Text) : "1";
    const std::string name2 = b ? hill::ShownName(b->Text) : "2";
    // Palette entries 1 and 2 match the owner numbers in the frames, which the script uses to
    // index its own colour list. The table's swatches use the same strings, so they agree with the
    // canvas.
    const std::string colour1 = hill::CssColour(engine::DefaultPalette[1]);
    const std::string colour2 = hill::CssColour(engine::DefaultPalette[2]);
    const std::string base = "/" + view.Name + "/";
    // One string serves as the link's last part and as the command's argument, so the command
    // finds the download under its own name: program 12 is "12.prg" in both.
    const std::string file1 = std::to_string(pairing.First) + ".prg";
    const std::string file2 = std::to_string(pairing.Second) + ".prg";
    std::string body = "<h1>Round " + std::to_string(round) + " of "
        + std::to_string(pairing.Rounds) + ": " + MarkupText(first) + " against "
        + MarkupText(second) + "</h1>\n";
    // The script finds these elements by id and reads data-max-cycles as dataset.maxCycles, so a
    // renamed id or attribute must change there too. It appends "?from=" to the frames address,
    // which therefore must carry no query. The canvas is 421 pixels wide because the last grid
    // line lies at 10 + 20 * 20 = 410, plus its own pixel and a margin of 10. Speed values are
    // cycles a second: at 100, a 16 ms tick owes 1.6 cycles, so one is played and 0.6 carried
    // over. The slider's maximum drops to the real end once a fetched page tells it.
    body += "<div id=\"viewer\" data-frames=\"/api/" + MarkupText(view.Name) + "/frames/"
        + std::to_string(pairing.Id) + "/" + std::to_string(round) + "\" data-max-cycles=\""
        + std::to_string(pairing.MaxCycles) + "\" data-colour1=\"" + colour1 + "\" data-colour2=\""
        + colour2 + "\" data-name1=\"" + MarkupText(name1) + "\" data-name2=\"" + MarkupText(name2)
        + "\">\n<canvas id=\"arena\" width=\"421\" height=\"421\"></canvas>\n"
          "<div class=\"side\">\n<table>\n<tr><th></th><th>Program</th><th>Machines</th></tr>\n"
          "<tr><td><span class=\"swatch\" style=\"background:"
        + colour1 + "\"></span>1</td><td><a href=\"" + base + "programs/"
        + std::to_string(pairing.First) + "\">" + MarkupText(first)
        + "</a></td><td class=\"number\" id=\"count1\">0</td></tr>\n<tr><td><span "
          "class=\"swatch\" style=\"background:"
        + colour2 + "\"></span>2</td><td><a href=\"" + base + "programs/"
        + std::to_string(pairing.Second) + "\">" + MarkupText(second)
        + "</a></td><td class=\"number\" id=\"count2\">0</td></tr>\n</table>\n"
          "<p>Cycle <b id=\"cycle\">0</b> <span id=\"result\"></span></p>\n"
          "<p><button id=\"play\">▶ play</button> <button id=\"back\">◀ step</button> "
          "<button id=\"step\">step ▶</button> <label>speed <select id=\"speed\">"
          "<option value=\"5\">5 a second</option><option value=\"20\">20 a second</option>"
          "<option value=\"100\" selected>100 a second</option><option value=\"1000\">1000 a "
          "second</option><option value=\"10000\">10000 a second</option></select></label></p>\n"
          "<p><input id=\"slider\" type=\"range\" min=\"0\" max=\""
        + std::to_string(pairing.MaxCycles) + "\" value=\"0\" style=\"width:100%\"></p>\n</div>\n"
        + "</div>\n<noscript><p class=\"refusal\">The viewer plays the round with JavaScript.</p>"
          "</noscript>\n";
    // Both commands name the first program before the second, the order of the table above. The C
    // after --max-cycles is literal text for the reader to replace with a cycle number.
    body += "<h2>The same round elsewhere</h2>\n<p>Download <a href=\"" + base + "programs/" + file1
        + "\">" + file1 + "</a> and <a href=\"" + base + "programs/" + file2 + "\">" + file2
        + "</a>, then watch it in the game window:</p>\n<pre>ternox --seed " + std::to_string(seed)
        + " --run " + file1 + " " + file2
        + "</pre>\n<p>or see the arena at cycle C in the "
          "terminal:</p>\n<pre>ternox-battle --seed "
        + std::to_string(seed) + " --max-cycles C --dump " + file1 + " " + file2 + "</pre>\n";
    // The side column sits beside the canvas and wraps below it when less than 320 pixels remain.
    const std::string style = "<style>#viewer { display: flex; gap: 24px; flex-wrap: wrap; } "
                              "#viewer .side { min-width: 320px; flex: 1; } canvas { "
                              "background: #000; }</style>\n";
    // The script tag must follow the body: the script runs as soon as it is loaded and looks up
    // its elements at once, so placed earlier it would find null.
    return Layout("Round " + std::to_string(round) + ": " + first + " against " + second, view.Name,
        body + "<script src=\"/static/viewer.js\"></script>\n", style);
}

} // namespace ternox::server
