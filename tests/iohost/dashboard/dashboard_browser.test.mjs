// The dashboard in a real browser: headless chromium against iohost running
// the demo station on two iomodsim processes (one per bus). The page loads
// and goes live, values move, a trend draws, a set-point typed in the page
// reaches the simulated module, a value of the wrong type and a write
// without the token are refused, and a module whose power is cut turns red
// and comes back. A screenshot is kept in the build tree.
//
//   node --test dashboard_browser.test.mjs   (paths in the environment: see below)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { freePort, startBrowser, startIohost, startSimulator, tempDir, waitFor } from './peers.mjs';

const IOHOST = process.env.IOHOST_EXE;
const IOMODSIM = process.env.IOMODSIM_EXE;
const DEMO = process.env.DEMO_STATION;
const ARTEFACTS = process.env.ARTEFACT_DIR;
const TOKEN = 'page-test-token';

// voltages (address 1 on the field bus) loses power 15 s after its simulator
// starts, for 8 s: long enough to be declared lost, short enough for a test.
const POWER_CYCLE = '1:15000:8000';

const peers = [];
let browser;
let url;

before(async () => {
  const dir = tempDir('iohost-dashboard-');
  fs.writeFileSync(path.join(dir, 'token'), `${TOKEN}\n`, { mode: 0o600 });
  const bare = path.join(dir, 'bare.toml');
  fs.copyFileSync(DEMO, bare);
  const field = await startSimulator(IOMODSIM, bare, 'field', ['--power-cycle', POWER_CYCLE]);
  peers.push(field.child);
  const panel = await startSimulator(IOMODSIM, bare, 'panel');
  peers.push(panel.child);
  const station = path.join(dir, 'demo.toml');
  fs.writeFileSync(station, fs.readFileSync(DEMO, 'utf8')
    .replace('/dev/ttyUSB0', field.pty).replace('/dev/ttyUSB1', panel.pty) +
    `\n[http]\ntoken_file = "${path.join(dir, 'token')}"\n`);
  const host = await startIohost(IOHOST, station, await freePort());
  peers.push(host.child);
  url = host.url;
  browser = await startBrowser();
});

after(async () => {
  if (browser) await browser.close();
  const host = peers.at(-1);
  const stopped = [];
  for (const peer of peers.reverse()) stopped.push(await peer.stop());
  // iohost ends cleanly on SIGTERM (and a sanitizer build finds nothing).
  if (host && host.process.spawnargs[1] === 'run') assert.equal(stopped[0], 0, host.err);
});

const card = (module) => `[data-module="${module}"]`;
const valueOf = (page, module, variable) => page.textContent(`${card(module)} td[data-var="${variable}"]`);

async function panelOutRequests() {
  const response = await fetch(`${url}api/exchanges?module=panel-out&limit=200`);
  return (await response.json()).exchanges;
}

// Pixels of the trend's line colour in a chart's canvas.
function linePixels(page, module, variable) {
  return page.$eval(`${card(module)} [data-trend="${variable}"] canvas`, (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 2] > 150 && data[i] < 90 && data[i + 3] > 0) count++;
    }
    return count;
  });
}

test('the dashboard shows the demo station live, takes set-points and follows a power cycle', async (t) => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  // The write refused on purpose below shows as a failed resource (401).
  page.on('console', (message) => {
    if (message.type() === 'error' && !/status of 401/.test(message.text())) problems.push(message.text());
  });
  const writes = [];
  page.on('request', (request) => { if (request.url().endsWith('/api/write')) writes.push(request); });

  const opened = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-live="yes"]', { timeout: 15000 });
  t.diagnostic(`first live values ${Date.now() - opened} ms after opening the page`);
  // Watched from now on, whatever the steps below take.
  const lost = page.waitForSelector(`${card('voltages')}[data-condition="lost"]`, { timeout: 60000 });

  await t.test('every module of the station is shown, and its values move', async () => {
    for (const module of ['voltages', 'oven', 'panel-out', 'panel-dio']) {
      await page.waitForSelector(`${card(module)}[data-condition="ok"]`, { timeout: 15000 });
    }
    const first = await valueOf(page, 'voltages', 'AI 0');
    await waitFor(async () => (await valueOf(page, 'voltages', 'AI 0')) !== first, 10000, 'AI 0 of voltages moves');
    assert.match(await page.textContent('#buses'), /field.*9600 8N1.*open/s);
  });

  await t.test('a trend draws', async () => {
    await waitFor(async () => (await linePixels(page, 'voltages', 'AI 0')) > 30, 15000, 'the AI 0 trend has a line');
  });

  await t.test('a value of the wrong type is refused in the page, before it is sent', async () => {
    const form = `${card('panel-out')} form[data-setpoint="AO 0"]`;
    await page.fill(`${form} input`, 'seven');
    await page.click(`${form} button`);
    await page.waitForSelector(`${form} .answer.refused`);
    assert.match(await page.textContent(`${form} .answer`), /not a number for REAL/);
    assert.equal(writes.length, 0);
  });

  await t.test('a write without the token is refused by the host', async () => {
    const form = `${card('panel-out')} form[data-setpoint="AO 0"]`;
    await page.fill(`${form} input`, '3.5');
    await page.click(`${form} button`);
    await waitFor(async () => /token refused/.test(await page.textContent(`${form} .answer`)), 5000, 'the refusal shows');
    const response = await fetch(`${url}api/write`, { method: 'POST', body: new URLSearchParams({ module: 'panel-out', variable: 'AO 0', value: '3.5' }) });
    assert.equal(response.status, 401);
  });

  await t.test('a set-point from the page reaches the simulated module', async () => {
    await page.fill('#token', TOKEN);
    await page.click('#token-use');
    const form = `${card('panel-out')} form[data-setpoint="AO 0"]`;
    await page.fill(`${form} input`, '7.25');
    await page.click(`${form} button`);
    await waitFor(async () => /panel-out AO 0 = 7\.25/.test(await page.textContent(`${form} .answer.done`)), 5000,
      'the host takes the set-point');
    // On the wire: the module was sent 7.25 and answered.
    const sent = await waitFor(async () => (await panelOutRequests())
      .find((e) => /^#030\+?07\.250/.test(e.request) && e.status === 0), 10000,
    'an output write of 7.25 to channel 0 of address 03, answered by the module');
    t.diagnostic(`sent ${JSON.stringify(sent.request)}, reply ${JSON.stringify(sent.reply)}`);
    await waitFor(async () => (await valueOf(page, 'panel-out', 'AO 0')) === '7.25', 5000, 'the page shows AO 0 = 7.25');
  });

  await t.test('the exchange trace lists the exchanges of one module', async () => {
    await page.click('#trace summary');
    await page.selectOption('#trace-module', 'oven');
    await waitFor(async () => (await page.$$('#exchanges tbody tr')).length > 0, 10000, 'trace rows');
    const modules = await page.$$eval('#exchanges tbody tr td:nth-child(3)', (cells) => cells.map((c) => c.textContent));
    assert.ok(modules.every((m) => m === 'oven'), modules.join());
  });

  await t.test('a power-cycled module turns red and comes back', async () => {
    await lost;
    assert.match(await page.textContent(`${card('voltages')} .condition`), /lost/);
    const colour = await page.$eval(`${card('voltages')} .dot`, (dot) => getComputedStyle(dot).backgroundColor);
    assert.equal(colour, 'rgb(198, 40, 40)');
    await page.waitForSelector(`${card('voltages')}[data-condition="ok"]`, { timeout: 30000 });
  });

  const shot = path.join(ARTEFACTS, 'dashboard.png');
  await page.screenshot({ path: shot, fullPage: true });
  await page.setViewportSize({ width: 768, height: 1024 });
  await page.evaluate(() => window.scrollTo(0, 0));
  const tablet = path.join(ARTEFACTS, 'dashboard-tablet.png');
  await page.screenshot({ path: tablet });
  t.diagnostic(`screenshots: ${shot} ${tablet}`);
  console.log(`screenshots: ${shot} ${tablet}`);
  assert.deepEqual(problems, []);
});
