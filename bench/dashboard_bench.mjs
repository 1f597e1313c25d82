// node bench/dashboard_bench.mjs IOHOST [--buses N] [--modules M] [--seconds S] [--browsers B]
//
// The dashboard's figures (docs/performance.md):
//   - page weight: the bytes of every asset of the page, as served (gzip,
//     which browsers ask for) and as stored;
//   - time from opening the page to the first live values: the page's own
//     mark "first-values" (navigation start to the first snapshot shown),
//     cold (a new browser context each time), median of 5, for the demo
//     station and the large one;
//   - host CPU: iohost's user + system time over S seconds, on a station of
//     N buses x M simulated modules (per bus M-1 mx43110 with 8 REAL inputs
//     and one mx43dio, 115200 baud, wire timing), without a browser and with
//     B browsers (separate contexts of one headless chromium) each showing
//     the page with one module's card and trends open; and the bytes per
//     second one page's event stream carries.
// iohost runs with --lines --interval 60000, so that its own table costs
// next to nothing beside the dashboard.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { Child, freePort, tempDir, waitFor } from '../tests/iohost/dashboard/peers.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const IOHOST = args[0];
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const BUSES = option('--buses', 8);
const MODULES = option('--modules', 32);
const SECONDS = option('--seconds', 20);
const BROWSERS = option('--browsers', 5);
const LAUNCH = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

function largeStation() {
  let text = '';
  for (let b = 0; b < BUSES; b++) text += `\n[[bus]]\nname = "b${b}"\nport = "/dev/null"\nbaud = 115200\ntimeout_ms = 50\n`;
  for (let b = 0; b < BUSES; b++) {
    for (let a = 1; a <= MODULES; a++) {
      text += `\n[[module]]\nname = "b${b}m${a}"\nbus = "b${b}"\naddress = ${a}\n`;
      if (a < MODULES) {
        text += 'driver = "mx43110"\nmodel = "MX-43110"\nparams = "00,08,Continuous,100,1"\n';
        for (let c = 0; c < 8; c++) text += `  [[module.variable]]\n  name = "AI ${c}"\n  type = "REAL"\n`;
      } else {
        text += 'driver = "mx43dio"\nmodel = "MX-43550"\nparams = "Continuous,100,1"\n' +
          '  [[module.variable]]\n  name = "DI 0"\n  type = "BOOL"\n  [[module.variable]]\n  name = "DO 1"\n  type = "BOOL"\n';
      }
    }
  }
  return text;
}

async function startHost(station) {
  const port = await freePort();
  const child = new Child([IOHOST, 'run', station, '--simulate', '--lines', '--interval', '60000',
    '--http', `127.0.0.1:${port}`]);
  const url = `http://127.0.0.1:${port}/`;
  await waitFor(async () => (await fetch(`${url}api/station`)).ok, 30000, `iohost on ${url}`);
  return { child, url };
}

// Bytes of a response body as sent (no decompression).
function sentBytes(url, gzip) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers: { 'Accept-Encoding': gzip ? 'gzip' : 'identity' } }, (response) => {
      let bytes = 0;
      response.on('data', (chunk) => { bytes += chunk.length; });
      response.on('end', () => resolve(bytes));
    }).on('error', reject);
  });
}

async function pageWeight(url) {
  const assets = ['', 'style.css', 'app.js', 'trend.js', 'value_checks.js', 'vendor/uPlot.iife.min.js', 'vendor/uPlot.min.css'];
  const rows = [];
  for (const asset of assets) {
    rows.push({ asset: asset || 'index.html', stored: await sentBytes(url + asset, false), gzip: await sentBytes(url + asset, true) });
  }
  return rows;
}

async function firstValues(browser, url, times = 5) {
  const ms = [];
  for (let i = 0; i < times; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-live="yes"]', { timeout: 60000 });
    ms.push(await page.evaluate(() => performance.getEntriesByName('first-values')[0].startTime));
    await context.close();
  }
  ms.sort((a, b) => a - b);
  return { median: ms[Math.floor(ms.length / 2)], min: ms[0], max: ms[ms.length - 1] };
}

function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, clock ticks of 1/100 s
}

async function cpuPercent(pid, seconds) {
  const start = cpuSeconds(pid);
  const t0 = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return (100 * (cpuSeconds(pid) - start)) / ((Date.now() - t0) / 1000);
}

async function streamBytesPerSecond(url, seconds) {
  return new Promise((resolve, reject) => {
    let bytes = 0;
    const request = http.get(`${url}api/events`, (response) => {
      response.on('data', (chunk) => { bytes += chunk.length; });
    });
    request.on('error', reject);
    setTimeout(() => { request.destroy(); resolve(bytes / seconds); }, seconds * 1000);
  });
}

const dir = tempDir('iohost-dashboard-bench-');
const bigStation = path.join(dir, 'large.toml');
fs.writeFileSync(bigStation, largeStation());
const browser = await chromium.launch(LAUNCH);
const hosts = [];
try {
  const demo = await startHost(path.join(here, '..', 'examples', 'demo.toml'));
  hosts.push(demo.child);
  const weight = await pageWeight(demo.url);
  const demoFirst = await firstValues(browser, demo.url);
  await demo.child.stop();

  const big = await startHost(bigStation);
  hosts.push(big.child);
  // Let every module come online before anything is measured.
  await waitFor(async () => {
    const values = await (await fetch(`${big.url}api/values`)).json();
    return values.modules.every((m) => m.condition === 'ok');
  }, 60000, 'every module of the large station online');
  const bigFirst = await firstValues(browser, big.url);
  const idle = await cpuPercent(big.child.process.pid, SECONDS);
  const contexts = [];
  for (let i = 0; i < BROWSERS; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    await page.goto(big.url);
    await page.waitForSelector('body[data-live="yes"]', { timeout: 60000 });
    await page.click(`[data-module="b${i % BUSES}m1"] summary`);
    contexts.push(context);
  }
  const watched = await cpuPercent(big.child.process.pid, SECONDS);
  const stream = await streamBytesPerSecond(big.url, 10);
  for (const context of contexts) await context.close();
  await big.child.stop();

  const total = (key) => weight.reduce((sum, row) => sum + row[key], 0);
  console.log('page weight (bytes as served: gzip / stored)');
  for (const row of weight) console.log(`  ${row.asset.padEnd(26)} ${String(row.gzip).padStart(7)} ${String(row.stored).padStart(7)}`);
  console.log(`  ${'total'.padEnd(26)} ${String(total('gzip')).padStart(7)} ${String(total('stored')).padStart(7)}`);
  const fmt = (r) => `median ${r.median.toFixed(0)} ms (${r.min.toFixed(0)} to ${r.max.toFixed(0)})`;
  console.log(`first live values, demo station (4 modules): ${fmt(demoFirst)}`);
  console.log(`first live values, ${BUSES} x ${MODULES} modules: ${fmt(bigFirst)}`);
  console.log(`iohost CPU, ${BUSES} x ${MODULES} modules: ${idle.toFixed(1)} % of one core without a browser, ` +
    `${watched.toFixed(1)} % with ${BROWSERS} browsers (${SECONDS} s each)`);
  console.log(`event stream of one page: ${(stream / 1024).toFixed(1)} KiB/s`);
} finally {
  await browser.close();
  for (const host of hosts) await host.stop();
}
