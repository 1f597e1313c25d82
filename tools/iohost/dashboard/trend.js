// One trend chart (uPlot): a variable's values over the host's history
// window, its width following its box. Without uPlot (the page served
// without its vendor files) the box says so instead of failing the page.

// Resolves once uPlot ran, or failed to load (then charts say so).
export const chartsReady = new Promise((resolve) => {
  const script = document.getElementById('uplot');
  if (typeof window.uPlot === 'function' || !script) {
    resolve();
    return;
  }
  script.addEventListener('load', resolve);
  script.addEventListener('error', resolve);
});

export class Trend {
  // After chartsReady.
  constructor(box, name) {
    this.box = box;
    this.xs = [];
    this.ys = [];
    const title = document.createElement('h3');
    title.textContent = name;
    box.append(title);
    if (typeof window.uPlot !== 'function') {
      box.append('no chart: uPlot is not installed on the host');
      return;
    }
    this.chart = new window.uPlot({
      width: Math.max(box.clientWidth - 8, 200),
      height: 120,
      legend: { show: false },
      cursor: { drag: { x: false, y: false } },
      scales: { x: { time: true } },
      axes: [{ size: 28 }, { size: 48 }],
      series: [{}, { label: name, stroke: '#1f6fd1', width: 1.5, spanGaps: false, points: { show: false } }],
    }, [[], []], box);
    this.resize = new ResizeObserver(() => this.chart.setSize({ width: Math.max(box.clientWidth - 8, 200), height: 120 }));
    this.resize.observe(box);
  }

  // Points older than windowS before the newest are dropped; times in
  // seconds, ascending (a point not after the last one is left out).
  add(timeS, value, windowS) {
    if (this.xs.length > 0 && timeS <= this.xs[this.xs.length - 1]) return;
    this.xs.push(timeS);
    this.ys.push(value);
    let cut = 0;
    while (cut < this.xs.length && this.xs[cut] < timeS - windowS) cut++;
    if (cut > 0) {
      this.xs.splice(0, cut);
      this.ys.splice(0, cut);
    }
  }

  draw() {
    if (this.chart) this.chart.setData([this.xs, this.ys]);
  }

  points() {
    return this.ys.filter((y) => y !== null).length;
  }
}
