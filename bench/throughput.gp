# Draws bench/throughput.png from the data that bench/run measures: one line
# a file size, "MB all_processors one_processor baseline cat copy_48k" in
# MB/s (median wall time). Run as: gnuplot -e "data='FILE'; out='PNG'" bench/throughput.gp
set terminal pngcairo size 900,540 font "sans,11"
set output out
set title "meshcvt -c on modeller-like TXT files: throughput by file size (2 processors)"
set xlabel "input size (MB)"
set ylabel "MB/s (median wall time)"
set logscale x
set logscale y
set xtics ("1" 1, "10" 10, "100" 100, "1000" 1000)
set key outside right center
set grid xtics ytics
plot data using 1:5 with linespoints lw 2 pt 4 title "cat (kernel copy)", \
     data using 1:6 with linespoints lw 2 pt 6 title "48 KiB read/write copy", \
     data using 1:2 with linespoints lw 3 pt 7 title "meshcvt, 2 threads", \
     data using 1:3 with linespoints lw 3 pt 5 title "meshcvt, 1 thread", \
     data using 1:4 with linespoints lw 2 pt 9 title "stdio port (baseline)"
