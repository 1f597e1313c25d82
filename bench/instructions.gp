# Instructions of one steady-state scan per deliverable, before and after
# the fixed-field decoding and the variables located at binding.
#   gnuplot -e "csv='joined.csv'; png='instructions.png'" bench/instructions.gp
# csv: deliverable,before,after (scripts/perf.sh joins
# bench/instructions_before.csv with the counts of the run).
set datafile separator ","
set terminal pngcairo size 900,480 font "sans,10"
set output png
set title "Instructions per steady-state scan (callgrind, host loop included)"
set ylabel "instructions per scan"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set xtics rotate by -45 scale 0
set grid ytics
set key top left
set yrange [0:*]
plot csv using 2:xtic(1) lc rgb "#bbbbbb" title "before", \
     csv using 3 lc rgb "#1f77b4" title "after"
