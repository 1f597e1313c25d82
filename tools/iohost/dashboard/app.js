// The dashboard page: the station from /api/station, live values and states
// from the event stream /api/events, trends from /api/history and the
// stream, set-points through /api/write, the trace from /api/exchanges.
import { checkValue, placeholderOf } from './value_checks.js';
import { Trend, chartsReady } from './trend.js';

const TOKEN_KEY = 'iohost-token';
const TRACE_ROWS = 200;

const page = {
  station: null,
  values: [],      // values[m][v]: text as the host formats it
  conditions: [],  // per module: ok, failing, lost, waiting, failed
  cells: [],       // cells[m][v]: the value's table cell
  cards: [],       // per module: its <details>
  trends: [],      // trends[m]: Map v -> Trend, once the module was opened
  windowS: 600,
  token: sessionStorage.getItem(TOKEN_KEY) || '',
};

// Charts are built once the first values show: building a module's charts
// takes the page a moment, which the values need not wait for.
let shown;
const firstValuesShown = new Promise((resolve) => { shown = resolve; });

const $ = (selector, root = document) => root.querySelector(selector);

function element(tag, text, className) {
  const node = document.createElement(tag);
  if (text !== undefined) node.textContent = text;
  if (className) node.className = className;
  return node;
}

// --- station ---------------------------------------------------------------

function showAccess() {
  const text = $('#access-text');
  const input = $('#token');
  const button = $('#token-use');
  if (!page.station.writes) {
    text.textContent = 'read-only: the host has no token_file, set-points are off';
    input.hidden = button.hidden = true;
    return;
  }
  input.hidden = button.hidden = false;
  text.textContent = page.token ? 'writes: token given' : 'writes need the token';
  input.value = page.token;
}

function setpointCell(m, variable) {
  const cell = element('td');
  if (!variable.writable) return cell;
  const form = element('form', undefined, 'setpoint');
  form.dataset.setpoint = variable.name;
  const input = element('input');
  input.placeholder = placeholderOf(variable.type);
  input.setAttribute('aria-label', `set-point for ${variable.name}`);
  const button = element('button', 'set');
  button.type = 'submit';
  const answer = element('span', '', 'answer');
  form.append(input, button, answer);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    write(m, variable, input.value, answer);
  });
  if (!page.station.writes) input.disabled = button.disabled = true;
  cell.append(form);
  return cell;
}

function buildModules() {
  const box = $('#modules');
  const template = $('#module-card');
  const open = page.station.modules.length <= 8;
  page.station.modules.forEach((module, m) => {
    const card = template.content.firstElementChild.cloneNode(true);
    card.dataset.module = module.name;
    card.dataset.condition = 'waiting';
    $('.name', card).textContent = module.name;
    const bus = page.station.buses[module.bus];
    $('.facts', card).textContent =
      `${bus ? bus.name : ''} · address ${module.address} · ${module.driver} ${module.model} · ${module.mode}`;
    const rows = $('tbody', card);
    page.cells[m] = [];
    module.variables.forEach((variable, v) => {
      const row = element('tr');
      const value = element('td', '', 'value');
      value.dataset.var = variable.name;
      row.append(element('td', variable.name), element('td', variable.role || '?'), element('td', variable.type),
        value, setpointCell(m, variable));
      rows.append(row);
      page.cells[m][v] = value;
    });
    card.addEventListener('toggle', () => { if (card.open) openTrends(m); });
    box.append(card);
    page.cards[m] = card;
    if (open) card.open = true;
  });
}

function buildTraceFilter() {
  const select = $('#trace-module');
  for (const module of page.station.modules) select.append(new Option(module.name, module.name));
}

// --- values and states -----------------------------------------------------

const CONDITION_TEXT = {
  ok: 'ok', failing: 'failing', lost: 'lost', waiting: 'waiting for a first exchange', failed: 'not initialised',
};

function showStatus(status) {
  const rows = $('#buses tbody');
  rows.replaceChildren();
  status.buses.forEach((bus, b) => {
    const info = page.station.buses[b];
    const row = element('tr');
    row.dataset.bus = info.name;
    row.append(element('td', info.name), element('td', info.port), element('td', info.line),
      element('td', bus.state), element('td', bus.per_second.toFixed(1), 'num'),
      element('td', `${bus.wire_percent} %`, 'num'));
    rows.append(row);
  });
  status.modules.forEach((module, m) => {
    const card = page.cards[m];
    page.conditions[m] = module.condition;
    card.dataset.condition = module.condition;
    $('.dot', card).className = `dot ${module.condition}`;
    const code = module.connect_state === null ? '' : ` · connect state ${module.connect_state} ${module.state_text}`;
    $('.condition', card).textContent = CONDITION_TEXT[module.condition] + code;
    $('.counters', card).textContent =
      `scan ${module.scan_ms === null ? '–' : module.scan_ms.toFixed(1) + ' ms'} · failures ${module.failures}`;
  });
}

function showValue(m, v, text) {
  page.values[m][v] = text;
  const cell = page.cells[m][v];
  if (cell.textContent !== text) cell.textContent = text;
}

function snapshot(data) {
  page.values = data.modules.map((module) => module.values.slice());
  data.modules.forEach((module, m) => module.values.forEach((text, v) => showValue(m, v, text)));
  showStatus(data);
  if (!document.body.dataset.live) {
    document.body.dataset.live = 'yes';
    performance.mark('first-values');
    shown();
  }
}

function changes(data) {
  for (const [m, v, text, timeMs] of data.changes) {
    showValue(m, v, text);
    const trend = page.trends[m] && page.trends[m].get(v);
    if (trend && page.conditions[m] !== 'lost') trend.add(timeMs / 1000, Number(text), page.windowS);
  }
}

// Each status tick extends every open chart to now, with a gap while the
// module is not answering, as the host's own history does.
function tick(data) {
  showStatus(data);
  page.trends.forEach((trends, m) => {
    if (!trends) return;
    const answering = page.conditions[m] === 'ok' || page.conditions[m] === 'failing';
    for (const [v, trend] of trends) {
      trend.add(data.t / 1000, answering ? Number(page.values[m][v]) : null, page.windowS);
      if (page.cards[m].open) trend.draw();
    }
  });
}

function connect() {
  const link = $('#link');
  const events = new EventSource('api/events');
  events.addEventListener('open', () => { link.textContent = 'live'; link.className = 'badge live'; });
  events.addEventListener('error', () => { link.textContent = 'host not reachable: retrying'; link.className = 'badge down'; });
  events.addEventListener('snapshot', (event) => snapshot(JSON.parse(event.data)));
  events.addEventListener('values', (event) => changes(JSON.parse(event.data)));
  events.addEventListener('status', (event) => tick(JSON.parse(event.data)));
}

// --- trends ----------------------------------------------------------------

async function openTrends(m) {
  if (page.trends[m]) return;
  const module = page.station.modules[m];
  const numeric = module.variables.map((variable, v) => [variable, v]).filter(([variable]) => variable.numeric);
  if (numeric.length === 0) return;
  const trends = new Map();
  page.trends[m] = trends;
  await Promise.all([firstValuesShown, chartsReady]);
  const box = $('.trends', page.cards[m]);
  for (const [variable, v] of numeric) {
    const chart = element('div', undefined, 'trend');
    chart.dataset.trend = variable.name;
    box.append(chart);
    trends.set(v, new Trend(chart, variable.name));
  }
  const response = await fetch(`api/history?module=${encodeURIComponent(module.name)}`);
  if (!response.ok) return;
  const history = await response.json();
  for (const [variable, v] of numeric) {
    const samples = history.variables[variable.name] || [];
    const trend = trends.get(v);
    // The history comes first; what the stream added meanwhile follows it.
    const liveXs = trend.xs.splice(0);
    const liveYs = trend.ys.splice(0);
    samples.forEach((y, i) => trend.add((history.end - (samples.length - 1 - i) * history.step_ms) / 1000, y, page.windowS));
    liveXs.forEach((x, i) => trend.add(x, liveYs[i], page.windowS));
    trend.draw();
  }
}

// --- set-points ------------------------------------------------------------

async function write(m, variable, text, answer) {
  const module = page.station.modules[m];
  const problem = checkValue(variable.type, text);
  answer.className = 'answer';
  if (problem) {
    answer.textContent = problem;
    answer.classList.add('refused');
    return;
  }
  answer.textContent = 'sending…';
  try {
    const response = await fetch('api/write', {
      method: 'POST',
      headers: { Authorization: `Bearer ${page.token}` },
      body: new URLSearchParams({ module: module.name, variable: variable.name, value: text }),
    });
    const reply = await response.json();
    answer.textContent = response.status === 401 ? `token refused: ${reply.message}` : reply.message;
    answer.classList.add(response.ok ? 'done' : 'refused');
  } catch (error) {
    answer.textContent = `not sent: ${error.message}`;
    answer.classList.add('refused');
  }
}

function useToken(event) {
  event.preventDefault();
  page.token = $('#token').value.trim();
  if (page.token) sessionStorage.setItem(TOKEN_KEY, page.token);
  else sessionStorage.removeItem(TOKEN_KEY);
  showAccess();
}

// --- trace -----------------------------------------------------------------

const trace = { after: 0, module: '', busy: false };

function printable(text) {
  return text.replace(/\r/g, '\\r').replace(/[\u0000-\u001f\u007f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

async function pollTrace() {
  if (!$('#trace').open || $('#trace-pause').checked || trace.busy) return;
  trace.busy = true;
  try {
    const module = trace.module;
    const query = new URLSearchParams({ after: trace.after, limit: TRACE_ROWS });
    if (module) query.set('module', module);
    const response = await fetch(`api/exchanges?${query}`);
    if (!response.ok || module !== trace.module) return;
    const data = await response.json();
    trace.after = data.next < trace.after ? 0 : data.next;
    const rows = $('#exchanges tbody');
    for (const exchange of data.exchanges) {
      const row = element('tr');
      if (exchange.status !== 0) row.className = 'failed';
      row.append(element('td', new Date(exchange.t).toLocaleTimeString(undefined, { hour12: false }) +
        `.${String(exchange.t % 1000).padStart(3, '0')}`), element('td', exchange.bus), element('td', exchange.module),
        element('td', printable(exchange.request)), element('td', exchange.reply ? printable(exchange.reply) : '(nothing)'),
        element('td', `${exchange.status} ${exchange.status_text}`), element('td', exchange.ms.toFixed(1), 'num'));
      rows.prepend(row);
    }
    while (rows.rows.length > TRACE_ROWS) rows.deleteRow(-1);
    $('#trace-count').textContent = `${rows.rows.length} newest of the host's last ${data.capacity}`;
  } finally {
    trace.busy = false;
  }
}

function filterTrace() {
  trace.module = $('#trace-module').value;
  trace.after = 0;
  $('#exchanges tbody').replaceChildren();
  pollTrace();
}

// --- start -----------------------------------------------------------------

async function main() {
  const response = await fetch('api/station');
  page.station = await response.json();
  page.windowS = (page.station.history.samples * page.station.history.step_ms) / 1000;
  $('#station').textContent = `${page.station.station}${page.station.simulated ? ' (simulated modules)' : ''}`;
  document.title = `iohost ${page.station.station}`;
  page.values = page.station.modules.map((module) => module.variables.map(() => ''));
  showAccess();
  buildModules();
  buildTraceFilter();
  $('#access').addEventListener('submit', useToken);
  $('#trace-module').addEventListener('change', filterTrace);
  $('#trace').addEventListener('toggle', pollTrace);
  setInterval(pollTrace, 1000);
  connect();
  page.cards.forEach((card, m) => { if (card.open) openTrends(m); });
}

main().catch((error) => {
  $('#link').textContent = `cannot load the station: ${error.message}`;
  $('#link').className = 'badge down';
});
