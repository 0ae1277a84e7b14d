#!/usr/bin/env bash
# Runs the benchmarks on a Release build; figures are recorded in docs/benchmarks.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
echo "== Render del motor (lado servidor)"
build/bench/render_bench --benchmark_min_time=0.5
echo "== Latencias p50/p99 y memoria en reposo"
build/bench/render_latency
echo "== Cliente del servicio contra libcurl directo"
build/bench/service_overhead
echo "== Arranque de escritorio contra una ventana WebKitGTK mínima"
bench/desktop_startup.sh build 11
echo "== Relevo de un mensaje en tiempo real hasta una página abierta"
QM_BUILD_DIR="$PWD/build" node bench/realtime_relay.mjs
echo "== Búsqueda de productos sobre 100 000 productos (almacén local y servicio) contra un LIKE"
build/bench/product_search
echo "== Carrito de la venta: acción → fragmento con 1, 50 y 300 líneas"
build/bench/pos_cart
echo "== Venta: clic en \"+\" hasta el cuadro pintado, en Chromium"
QM_BUILD_DIR="$PWD/build" node bench/pos_click_paint.mjs
echo "== Emisión de una venta y su ticket, contra el sandbox"
build/bench/issue_latency
echo "== Ticket de una venta hasta la cola de la impresora (CUPS) contra el PDF enviado directo"
bench/print_queue.sh build
echo "== Sincronización completa (100 000 productos, 50 000 clientes) contra inserciones directas"
build/bench/full_sync
