// The simulation as a user waits for it, then the material removal alone.
//
// Command 12: the host program plays the Z-level program of the six-island
// plate (the example part plate6, 260 x 160, floors and walls, end mill D10,
// its box stock at the default 0.1 mm cell) through the simulation panel with
// start pressed at speed factor 1000 (--batch: every tick at once), display
// and all; printed: the wall time of that command (the job's own step time)
// and the peak memory of the process that ran it. FreeCAD (freecadcmd in
// PATH) plays the moves of the same NC program on its height-field
// simulator at the same cell in the same run; the ratio is FreeCAD/Zavek.
//
// Command 12 (release build, loaded shared machine, 1125-line program):
//   changed tiles only, once a screen frame, one quad per cell row run:
//   1.34-1.42 s, peak 172-178 MB (FreeCAD 0.35 s, 94 MB); BuildTile 33 %,
//   the gaps' lookups 11 %.
//   faces merged, columns read from the arrays:
//   0.69-0.96 s, peak 117-122 MB (FreeCAD 0.35-0.51 s, 94 MB). Left in
//   it: the display's tiles (about 30 %), the plan's check that recomputes
//   the Z-level operation before the panel opens (about 12 %, Booleans and
//   meshing), the grid from the stock solid (about 12 %), the cuts (6 %).
//   Since then the job plays the program twice: command 12 on the document
//   just opened, which loads the plan and computes its operations first (the
//   part's and the stock's model files pass through the solid converter, two
//   child processes of 0.35-0.4 s each, then the Z-level operation is
//   computed: its Booleans and meshing), and command 12 again in the same
//   session, the plan already computed. Three runs each, load 15-17:
//     before, the same job:                   1.78-1.94 s, again 0.80-0.82 s
//     a tile's equal rows passed over whole, its rows compared once, four
//     columns at a time; the next refresh waits twice the last one's time:
//                                            1.14-1.24 s, again 0.29-0.31 s,
//     peak 117 MB (FreeCAD 0.66-0.85 s, 94 MB; FreeCAD/Zavek 0.67, again 2.7).
//   Left in the second run (about 0.29 s): the cuts sample by sample (95 ms,
//   LevelRowAvx2 half of it), the tiles sent during the run and at its end
//   (80 ms, reading the grid's rows: bound by memory), the stock as given
//   (77 ms: its whole first display 35 ms, the fresh pages of the grid 24 ms,
//   the ray casting 10 ms, the runs kept 8 ms), the tool's model (30 ms).
//   The peak is the plan's computation (75 MB alone) and the grid (33 MB).
//   Next round (three runs of three each, load 35-39, FreeCAD in the same runs):
//     before, the same job (load 13-36, one run): 0.54 s, again 0.15 s, peak
//     113.6 MB (FreeCAD 0.41 s, 94 MB; FreeCAD/Zavek 0.77, again 2.77,
//     memory 0.83);
//     the part's and the stock's model files that this process has just
//     written are copied for the converter's output instead of starting it
//     (no child process left on the road); a stock on one bottom keeps it as
//     a single row (the grid 16.6 MB); the heap's free pages go back before
//     the grid is made; the tool model's triangles only where a collision
//     test reads them; the next tile's rows fetched while a tile is built:
//                                            0.56-0.74 s, again 0.22-0.23 s,
//     peak 86-87 MB (FreeCAD 0.76-0.97 s, 94 MB; FreeCAD/Zavek 1.07-1.41,
//     again 3.4-4.2, memory 1.08-1.09).
//   Left in the first run (perf, about 1.2 s of processor on the loaded
//   machine): the plan recomputed on opening (CPLAN::DiagnosticRaschetPath:
//   the Z-level operation's Booleans, sections and meshing, about 0.19 s),
//   the display (the tiles sent during the run and at its end, about 0.15 s),
//   the cuts (about 0.12 s), the stock as given (about 0.08 s: the fresh
//   pages of the grid, its first display), the tool's catalogue model (the
//   document opened, rebuilt and saved on closing, about 0.03 s).
//   Next round (two runs of three each, load 15-17, the build before in turn
//   with this one, FreeCAD in the same runs):
//     before: just opened 0.519-0.530 s (median 0.555 s), again 0.153-0.194 s,
//     peak 86.6-87.6 MB (FreeCAD 0.55-0.61 s, 94 MB; FreeCAD/Zavek 1.04-1.18,
//     again 3.1-3.6, memory 1.08-1.09);
//     the plan of the document just opened is no longer computed: saving the
//     part keeps every operation's frames with a digest of their inputs (the
//     other records, the part's bodies, the settings, the NC state at the
//     operation's start) and opening takes them while the digest holds:
//                                            0.260-0.300 s (median 0.297-
//     0.334 s), again 0.180-0.205 s, peak 79-80 MB (FreeCAD 0.54-0.58 s,
//     94 MB; FreeCAD/Zavek 1.79-2.22, again 2.6-3.2, memory 1.18-1.19).
//   Left in the first run (perf): the cuts (CutSegment and LevelRowAvx2,
//   about a third), the tiles sent (about a fifth), the stock as given (the
//   grid's pages, the columns, about an eighth), the tool's catalogue model
//   (opened, its variables set, rebuilt and saved on closing with the file
//   synced, about a tenth), the setup read on opening (the stock's model
//   file written and read back), the program's scene when the panel opens.
//   Next round (the build before and this one in turn on the same saved
//   document, thirteen pairs, load 9-46, the disk shared with the other
//   jobs of the machine):
//     before: just opened 0.378-0.689 s (median 0.55 s), again 0.22-0.42 s;
//     the work copies of the session (the part's and the stock's model
//     files, the tool's and the stock's catalogue copies, the stock shape
//     saved with its sizes) go in by a rename without a flush to disk (ten
//     fsync/fdatasync calls of 0.4-19 ms each before, none now), and a
//     catalogue model the row leaves as it is is neither rebuilt nor saved:
//                                            0.261-0.429 s (median 0.31 s;
//     one pair 0.69 s in a load peak), again 0.23-0.43 s, peak 76-78 MB
//     (FreeCAD 0.65-1.00 s in the same period, 94 MB; FreeCAD/Zavek 1.45-2.3
//     in the bench's own runs, which fell in load peaks, memory 1.23).
//   perf does not see the flushes (the process waits off the processor):
//   the profile's shares stay as above (cuts 27 % of both runs, the tiles
//   sent 29 %: about 13,900 of them in the first run, the whole stock's
//   4,100 at the start included, in six refreshes; the starting grid 14 %,
//   a third of it the grid's pages mapped in place).
//   Next round (the build before and this one in turn on the same saved
//   document, the bench five times at --repeat 5 with three runs of the
//   build before after each; load 37-53 on 16 cores):
//     before: just opened 0.179-0.397 s (median 0.255 s), again 0.160-0.256 s
//     (median 0.21 s), peak 77.5-79.1 MB;
//     a host mesh finds its scene object once and takes the arrays where
//     they lie (one copy, its memory reused), a tile shown before sends only
//     its mesh and the update, the three arrays handed over are refilled
//     while the sizes hold; the display's reads keep the runs a level cut
//     holds level (written out, flagged as in place) so the next levels cut
//     them from their level again instead of column by column; no walls
//     looked for below a neighbour's bottom on one bottom level, the walls
//     along the rows read straight from the tops; the grid's tops given back
//     are kept for the next grid of their size (the second run maps none);
//     the stock as given scanned four columns or a whole row at a time:
//                                            0.159-0.230 s (median 0.216-
//     0.234 s), again 0.126-0.185 s (median 0.174-0.198 s), peak 77.6-78.6 MB
//     (FreeCAD 0.435-0.609 s, 94.1 MB; FreeCAD/Zavek 2.58-3.10, again
//     3.19-4.05, memory 1.20-1.21).
//   Left in the first run (perf, both runs): the tiles sent about a third
//   (building them 16 %, the host's copy of their arrays 6 %, the arrays
//   made 4 %; 4,100 at the start and 1,900-4,100 per refresh, six refreshes),
//   the cuts about a third (LevelRowAvx2 half of it: a quarter of that the
//   loads of the tops at the ends of the rows of every cut, whose runs are
//   cut column by column), the runs held level written out before each
//   refresh 6 %, the grid's pages 6 % (the full bottoms the ray casting
//   fills, then one row: half of them), the bounds of the runs 4 %, the ray
//   casting 3 %, the runs kept 3 %. Process start-up is not in the step: an
//   empty job takes 0.03-0.06 s, the dynamic loader about 5 ms of it (92,000
//   relocations), opening the document 5-8 ms, loading the add-in 5-8 ms.
//   Next round (command 12 alone, the changes switched off and on in one
//   build, twelve interleaved pairs each, load 53-79 on 16 cores; processor
//   time of the step, median):
//     before: just opened 0.237 s, again 0.180 s;
//     the bottoms cast a band of rows at a time (a stock on one level never
//     maps and fills a second whole array), a row equal to the one before it
//     takes that row's run bounds, the bounds made before the first display,
//     a tile whose columns and those around it the runs held level show at
//     one top meshed as its square without reading its columns:
//                                            just opened 0.213 s, again 0.161 s
//     (wall, least: 0.243 -> 0.225 s, again 0.175 -> 0.157 s);
//     a tile writing out only the runs its mesh reads (those of the tiles
//     seen level stay held level): 0.214 -> 0.202 s, again 0.163 -> 0.157 s.
//   The bench itself afterwards (three runs at --repeat 5, load 91-95):
//   0.203-0.208 s (median 0.216-0.223 s), again 0.153-0.163 s, peak
//   78.6-79.6 MB (FreeCAD 0.604-0.654 s, 94.1 MB; FreeCAD/Zavek 2.97-3.22,
//   again 3.96-4.28, memory 1.18-1.20). Left (perf, just opened): the cuts
//   about 40 % (LevelRowAvx2 most of it: the row ends cut column by column,
//   a call per row of every sample, about 4,000 samples, half of them the
//   pieces of arcs), the tiles sent about a third (the general tiles' merged
//   faces, the host's copies of their arrays), the starting grid about a
//   sixth (the tops' fresh pages and the prism's fill, the runs kept, the
//   bounds).
//   Next round (the build before and this one in turn, the add-in swapped
//   under the same bench, three runs of --repeat 5 each, load 18-19):
//     before: just opened 0.125-0.130 s (median 0.132-0.188 s), again
//     0.094-0.100 s, peak 77.7-79.5 MB;
//     the chords of an arc a sample plays, at one level of a flat end, cut
//     as one swept region (per row the union of the chords' reaches, cut
//     once: the same columns bit for bit), a tile's runs compared in place
//     before it is meshed as its square:
//                                            0.120-0.124 s (median 0.127-
//     0.154 s), again 0.088-0.091 s, peak 79.1-79.3 MB (FreeCAD 0.344-
//     0.453 s, 94.0 MB; FreeCAD/Zavek 2.78-3.76, again 3.86-5.15, memory
//     1.19). Where the just-opened run goes (timers in the engine, load
//     17-24, about 0.13 s): the tiles sent 36 ms (4,100 for the stock as
//     given, 4,100 at the first refresh, which falls after the first level
//     has faced the whole top, 2,300-2,900 at each of the last two; 1.5-3 us
//     a tile, a fifth of it the host's copy), the cuts 35 ms (the straight
//     samples 24 ms, the arcs 13 ms: 280 regions instead of 2,800 chords,
//     bound by the loads of the rows' ends), the stock as given 17 ms (the
//     grid's fresh pages, the ray casting), the plan's data read on opening
//     12 ms (CPLAN::DoSynchronizationData, the setup's model file), the
//     frames' start and the tool model a few ms each. The tiles alone come
//     to more than a tenth of FreeCAD's time: 10x needs fewer meshes (a
//     square of tiles standing level as one mesh) rather than faster ones.
//   Next round (the add-in before and after swapped under the same bench in
//   turn, six runs of --repeat 5 each, load 20-50, FreeCAD in the same runs):
//     before: just opened 0.135-0.196 s (median 0.142-0.209 s), again
//     0.097-0.142 s, peak 79.3-80.2 MB;
//     level blocks of 2, 4 or 8 tiles a side shown as one mesh each (top,
//     bottom, walls on the grid's border), split where a cut changes them
//     and merged again when level; a tile's top found from its runs'
//     highest tops and its columns:
//                                            0.121-0.173 s (median 0.156-
//     0.193 s), again 0.084-0.133 s, peak 77.8-78.8 MB (FreeCAD 0.383-
//     0.763 s, 93.8-94.3 MB; FreeCAD/Zavek 2.2-4.8, again 2.9-6.8, memory
//     1.19-1.21). The stock as given goes to the host as 77 meshes instead
//     of 4,100, and a run sends about 3,400 meshes instead of 13,400 tiles
//     (1,364 shown at its end: 489 tiles not level, the rest level tiles and
//     blocks along the islands); the display's instructions (callgrind,
//     SimulationStockView::Update) 304 M before, 238 M after: what is left
//     is the tiles that are not level (the merged faces, LSCToWorld per
//     vertex), the host's arrays (a new SAFEARRAY wherever the size changes,
//     and its copy), the level tests (StandsAt, a tenth) and the list of
//     the runs held level (DropWrittenLevelRuns, a tenth). The display is
//     now under a third of the run: the cuts, the stock as given and the
//     plan's data are what keeps the run from 10x.
//   Next round (the add-in before and after swapped under the same bench in
//   turn, four runs of --repeat 5 each, load 46-47; and eight interleaved
//   pairs of the job alone, processor time of the step, load 42-43):
//     before: just opened 0.116-0.167 s (median 0.122-0.181 s), again
//     0.080-0.129 s; processor 168 ms least, 178 ms median (again 125, 133);
//     the feed, speed and tool displays set only where a frame changes them
//     (1,039 settings a run, 5 ms), the tool model's host mesh sent at most
//     once a screen frame and where the run pauses or stops, its vertices
//     still moved every sample for the collision tests (1,561 mesh copies,
//     7.5 ms):      0.107-0.151 s (median 0.123-0.173 s), again 0.077-
//     0.108 s, peak 77.8-78.2 MB; processor 156 ms least, 168 ms median
//     (again 120, 130) (FreeCAD 0.365-0.549 s, 94.0 MB; FreeCAD/Zavek
//     3.3-5.1, again 4.6-7.1, memory 1.20-1.21).
//   Three more pairs in turn at load 25 (before first): before 0.169-0.189 s
//   (median 0.197-0.210 s), again 0.130-0.144 s; after 0.132-0.169 s
//   (median 0.156-0.179 s), again 0.077-0.126 s (FreeCAD 0.514-0.626 s;
//   FreeCAD/Zavek after 3.6-4.3, again 4.9-7.4).
//   Where the just-opened run goes (timers in the engine, processor time,
//   load 40-55, 160-185 ms in all): the cuts 44-60 ms; the tiles sent
//   30-46 ms in five to seven refreshes (the first two 3-4 ms, those once
//   the levels reach the islands 10-17 ms each: 1,300-2,200 tiles, the
//   walls around the islands); the stock as given 20-26 ms (the grid 12-15,
//   the runs' bounds 5, its first display 3, the runs kept 1.5); the plan's
//   data read on opening 15-19 ms (10-11 ms of it the setup's stock read
//   back from its model file, 4 ms the operation and its stored frames);
//   the plan's scene made again when the panel closes, about 8 ms, because
//   the run sets the transparency of new display objects (0.5 before, 1
//   after: the scene's digest changes); the tool's model 3-4 ms.
//   Next round (the add-in before and after swapped under the same bench in
//   turn, five runs of --repeat 5 each, load 72-90 on 16 cores, FreeCAD in
//   the same runs; instruction counts of the just-opened command under
//   callgrind):
//     before: just opened 0.099-0.186 s (median 0.112-0.201 s), again
//     0.069-0.125 s, peak 77.3-78.4 MB; processor 156-202 ms (six runs of
//     the job alone); 764 M instructions;
//     the scene's digest leaves out the transparency of new display objects
//     (it shows in none of them: the plan's 479 models were made again after
//     the panel closed), an arrow and a mesh from a kernel mesh reserve their
//     own points (each allocated and zeroed 68 KB for twelve), the arrays of
//     numbers handed to the host are not zeroed before they are filled, the
//     engine's frame list is made at its size, a cut's rows look up the dirty
//     tiles once while they stay within the tiles marked last:
//                                            0.089-0.157 s (median 0.092-
//     0.167 s), again 0.064-0.118 s, peak 77.1-78.1 MB; processor 138-156 ms;
//     647 M instructions (the plan's scene 83 -> 33 M, the tiles sent
//     7,850 -> 6,200 instructions a mesh) (FreeCAD 0.332-0.659 s, 94.2-94.4
//     MB; FreeCAD/Zavek 3.2-3.7 before, 3.7-4.3 after, again 4.5-5.8 and
//     5.3-5.9, memory 1.21). Left in the just-opened command (callgrind,
//     647 M): the cuts 300 M (CutSegment 182 M: LevelRowAvx2 half of it,
//     StadiumRows::Row and the row set-up the rest; CutLevelChain 118 M:
//     the rows' reaches, StadiumRows::Row 44 M), the tiles sent 145-200 M
//     (the count of refreshes follows the clock), the stock as given 68 M
//     (the ray casting's fill 38 M, the runs kept 13 M), the plan's data
//     read on opening 65 M (the stock's catalogue model opened, rebuilt
//     twice by the part and the document, saved and opened again: 7 ms of
//     the 9 ms of the stock; the host's second rebuild of the same body
//     left out afterwards: 64.7 -> 61.0 M), the plan's scene when the panel
//     opens 33 M.
//     Tried and left out: fetching the ends of the rows six rows ahead in a
//     level cut (no change on the loaded machine), a tile's bound kept tight
//     until a cut marks it (the next cut marks it first), the tile quads
//     written without the LSC call (the vector appends cost as much).
//   Next round (the add-in and the kernel before and after swapped under
//   the same bench in turn, two runs of --repeat 5 each, load 91-103 on 16
//   cores, FreeCAD in the same runs; instruction counts of the just-opened
//   command under callgrind):
//     before: just opened 0.178-0.214 s (median 0.204-0.240 s), again
//     0.135-0.145 s, peak 77.4-77.5 MB; 693 M instructions;
//     a move's reach in a row found in fewer steps and, in a level chain,
//     without the start circle the move before ends in (StadiumRows::Row
//     64 -> 46 M); the list of runs held level rid of those written out
//     only once they are half of it, by 32-bit indices (DropWrittenLevelRuns
//     19 M -> 7 thousand; at full speed one pass over the list in five
//     refreshes; the same peak); a prism's row that crosses the outline as
//     the row before copied from it:
//                                            0.185-0.186 s (median 0.195-
//     0.204 s), again 0.133-0.138 s, peak 77.1-77.4 MB; 664 M instructions
//     (CutSegment and CutLevelChain 296 -> 274 M; the display's share
//     follows the clock) (FreeCAD 0.83-0.95 s, 93.8-94.1 MB; FreeCAD/Zavek
//     4.7-5.1 after, 4.1-4.7 before, again 6.6-6.9 and 6.0-6.2, memory
//     1.22). At this load the wall times hardly tell the two apart; perf
//     over fifteen whole jobs each, twice: DropWrittenLevelRuns 0.16-0.20 s
//     -> 0.03 s, StadiumRows::Row 0.27-0.28 s -> 0.19-0.22 s, the rest
//     within the load's noise.
//     Tried and left out: the runs held level cut eight at a time also
//     where only some of the eight lie whole inside the cut (masked loads
//     and stores for the row's last runs: 3 M instructions less, no change
//     in time); a tile asked whether it stands above a level answering at
//     its first run above it (TileAbove 17 -> 11 M, but the level cuts
//     after it missed the runs' maxima the full read had brought in:
//     LevelRowAvx2 0.1 s more over fifteen jobs). Left (perf): LevelRowAvx2
//     a seventh of the process, a third of that the loads of the tops at
//     the rows' ends and a tenth the loads of the runs' maxima (cache
//     misses, not instructions); StandsAt a twentieth; the stock's
//     catalogue model opened, its variables set, rebuilt, saved and opened
//     again by LoadStock (LoadModel 20 M, LoadStock 21 M of the 61 M of the
//     plan's data); the grid's first fill (the tops' fresh pages).
//   Next round (the add-in before and after swapped under the same bench in
//   turn, three runs of --repeat 5 each, load 6-8 after 35-70; one
//   just-opened command 12 under callgrind, nine refreshes each):
//     before: just opened 0.095-0.147 s (median 0.104-0.187 s), again
//     0.067-0.116 s (median 0.073-0.147 s), peak 73.9-74.1 MB; 657 M
//     instructions, 7,222 page faults;
//     the tops of the tiles a refresh lists found a row of tiles at a time
//     (each row of the runs' bounds read along memory across the tiles, not
//     32 lines of maxima and 32 of flags per tile; runs all held level
//     passed without their columns), a quad's corners taken to the world
//     inline (the same terms as the coordinate system's transform) and
//     appended in one piece per array, the runs' bounds mapped with their
//     pages in place and left unset until they are made:
//                                            0.095-0.099 s (median 0.100-
//     0.120 s), again 0.070-0.074 s (median 0.074-0.081 s), peak 73.3-73.8
//     MB; 615 M instructions, 5,809 page faults (FreeCAD 0.39-0.69 s, 94.1-
//     94.3 MB; FreeCAD/Zavek 4.07-4.66 before, 4.21-4.47 after, again
//     5.7-6.2 and 5.7-6.0, memory 1.27-1.28). The wall times stay within
//     the machine's noise; perf over eight whole jobs each: StandsAt 1,702
//     samples -> TilesStandAt and StandsAt 1,170, TileWriter::Quad 472 ->
//     223, page faults 558 -> 390 (LevelRowAvx2, unchanged, 4,632 -> 3,950:
//     the second set ran 15 % less loaded). Callgrind's refreshes fall at
//     other points of the run (BuildTile 4,407 -> 3,770 tiles): a tile 24.5
//     -> 23.2 thousand instructions, the tiles' tops 29 -> 23 M, the stock
//     as given 68 -> 61 M.
//     Tried and left out: the empty tables of a part document made once a
//     process as a database image that each save starts from (the schema's
//     statements are 4 of the 9 M instructions of the stock shape's work
//     copy saved on opening): a session saves that copy once, so the image
//     costs what the tables did.
//   Next round (the add-in before and after in turn, twelve interleaved
//   pairs of the job alone, processor time of the step, load 58-66; one
//   just-opened command 12 under callgrind each, nine refreshes each):
//     before: just opened 82-132 ms (median 106 ms), again 50-96 ms (median
//     71 ms); the bench 0.105-0.114 s, again 0.066-0.077 s (load 35;
//     FreeCAD 0.67 s, FreeCAD/Zavek 5.9, again 9.4); 662 M instructions,
//     the cuts 152 M (the held level chains 141 M: a reach per chord of
//     every arc, StadiumRows::Row 36 M; LevelRowAvx2 42 M);
//     a level arc of a flat end handed to the chain with its circle and cut
//     as one reach (per row the annulus about its centre within its angles
//     and the discs about its ends, in closed form: 280 arc reaches instead
//     of their chords'): 63-115 ms (median 93 ms), again 46-66 ms (median
//     61 ms); the bench 0.088-0.100 s (median 0.099-0.106 s), again
//     0.051-0.056 s (median 0.062-0.073 s), peak 71.2-71.6 MB (FreeCAD
//     0.64-0.70 s, 94.1 MB; FreeCAD/Zavek 7.0-7.4, again 11.4-13.7, memory
//     1.31); 620 M instructions, the cuts 108 M (the held chains 98 M:
//     StadiumRows::Row 3.9 M, LevelRowAvx2 41 M).
//   Left in the cuts: LevelRowAvx2 (41 M, the runs held level and the
//   rows' ends), the chains' own row loop (about 33 M: the reaches' spans
//   per row, the bits of their union where a row has many), the tiles of a
//   chain's box asked whether they stand above the body (TileAbove 6 M).
// The stock saved as STEP (--only 3; the arched part's 3D-surface finish at
// 0.05 mm, 38,102 NC lines; release build, load 42-50 on 16 cores, so the
// seconds are long):
//   before (boxes over rectangles of equal columns, fused up to 5000, past
//   that 10,431 separate box solids): played 5.7 s, 202 MB; played and saved
//   56.7 s, peak 2314 MB; STEP 185 MB, 62,580 faces.
//   the solid straight from the grid (one closed shell, tops and bottoms
//   merged apart, walls merged along the grid lines): played 6.4 s, 203 MB;
//   played and saved 47.1 s, peak 1356 MB; STEP 99 MB, 31,971 faces; with
//   the levels taken to a step of about 1e-6 (tops a float's rounding apart
//   are one level; load 38): played 4.6 s, 203 MB; played and saved 30.3 s,
//   peak 1170 MB; STEP 79 MB, 25,636 faces. The solid itself takes 0.25 s of
//   it (ColumnShell under 1 % of the samples);
//   the rest is the STEP translation of the host's save (the translator's
//   transfer, its graph and its model's destruction). The same with the
//   writer's pcurves on the plane faces left out (write.surfacecurve.mode 0,
//   tried in the host's writer, not kept here): saved 27.9 s, peak 802 MB,
//   STEP 37 MB. The simulation alone never held more than 203 MB: the 2.3 GB
//   were the save.
// The stock solid of the ball raster below (--solid --only 2): in squares of
// 16 columns (the 20,000 rectangle limit), 48,861 faces in one solid in
// 0.57-0.73 s, against 97,182 faces of 16,197 separate boxes in 1.1-2.6 s.
// Removal alone: the column-grid stock at 0.1 mm, the Z-level roughing of a
// 260 x 160 plate with six islands (flat D10) and a ball-end finishing
// raster of more than 50,000 moves (D6). Prints the time to make the grid
// from the stock solid, the time of the cuts and the peak memory; FreeCAD
// plays the same moves. This leaves out the display and the program, so it
// is not what a user waits for.
//   bench_simulation_stock [--no-freecad] [--solid] [--per-move] [--cell 0.1] [--only 0|1|2|3] [--repeat N]
//                          [--stage DIR] [--keep]
// --only 0 runs command 12 only, 1 or 2 one of the two removal programs (for
// profiling), 3 command 12 with the simulated stock saved as STEP (see
// RunStockExport; Zavek's side alone, no peer saves its simulated stock as a
// solid); --stage runs the zavek and make_example_part of that stage folder
// (another build's, beside this one in turn); --repeat runs Zavek's side N
// times and prints the least and the median (the machine may be loaded); --keep
// leaves command 12's work folder (the plate's document and jobs) in place.
// --solid also makes the stock solid from each grid and times it.
// In the removal programs the feed moves between two rapids
// are cut as one chain (SimulationStock::CutChain, as positioning at a
// program row replays the frames before it); --per-move cuts them one by one
// as the timer of a run does.
//
// Notes (release build, 0.1 mm, one thread; the machine was shared and
// loaded, so times vary by up to 1.5x between runs; three runs each, FreeCAD
// in the same runs):
//                   first grid             moves in rows          chains (load 12-16)        FreeCAD PathSim
//   plate, Z-level  0.18-0.19 s (4.2x)     0.07-0.10 s (6.5-8.7x) 0.079-0.116 s (6.0-9.7x)   0.56-0.92 s
//   ball raster     0.80-0.96 s (1.4-1.7x) 0.30-0.47 s (2.7-3.4x) 0.095-0.134 s (10.3-14.7x) 1.11-1.76 s
//   peak memory     54 MB                  56 MB                  57 MB                      95 / 143 MB
// The ball raster move by move (--per-move) takes 0.41-0.47 s as before.
// Grid from the solid 0.030-0.045 s of each total (the ray casting and the
// first touch of 36 MB; it was cleared first before, 0.035-0.045 s).
// perf before (moves in rows): BallRowAvx2 41% (square roots of the end ball,
// loads), CutSegment 26% (row set-up), LevelRowAvx2 6%, ray casting 2%, grid
// clearing 2%, page clearing 2%. Now, raster: ChainRowAvx2 27% (the pieces'
// levels into the row buffer), CutRowChain 11% (bounds, set-up),
// LowerFromBufferAvx2 7%, ray casting 5%, page clearing 3%; plate:
// LevelRowAvx2 32% (stalled on the loads of the tops: every level rewrites
// the 16.6 MB of tops, bound by memory on a loaded machine), CutSegment 5%,
// ray casting 5%, run bounds 4%.
// What made it faster: a chain of ball-end moves along the rows is cut row by
// row: the centre's polyline offset along its normals by the ball's section
// at the row's distance and the section's circle at the vertices between the
// normals give the lowest point over every column exactly, so a column is
// evaluated once or twice per row and chain instead of once per move (14.6
// million lowerings instead of 41.6 million); rows where no shank can meet
// material gather the pieces' levels in a buffer in one eight-wide pass over
// the chain's arrays and lower the row once, keeping the runs' highest
// columns in the same pass; the grid made from the solid is not cleared
// first. Tried and left out: the grid on large pages (madvise) halved the
// grid's time in most runs but stalled the first grid of a process for
// 0.09-0.18 s while the kernel compacted memory.
//
// The plate, next round (nine runs, load 16-19; the totals now include
// writing out every top at the end, as the display reads them):
//                   grid           cuts           total          FreeCAD PathSim   Zavek faster
//   plate, Z-level  0.016-0.027 s  0.024-0.042 s  0.040-0.069 s  0.52-0.78 s       10.6-15.0x, median 11.6x
//   ball raster     0.016-0.034 s  0.053-0.084 s  0.069-0.115 s  0.91-1.45 s       7.8-16.9x, median 12.3x
//   peak memory     61.5 MB (the level flags and the list of runs held level)       95 / 143 MB
// In the same session the build before this round, run in turn with this
// one (six runs each, load 15-20): plate 0.068-0.137 s, 5.9-10.3x (median
// 7.8x), against 0.058-0.087 s, 7.6-14.2x (median 11.6x) with the first
// three of the changes below. The raster is within the noise of before
// (cuts 0.056-0.071 s against 0.054-0.075 s in eight runs each); the two
// runs of it under 10x above fell in load peaks (FreeCAD 0.91-0.94 s).
// perf before (plate): LevelRowAvx2 32% (half of it stalled on the loads of
// the tops), grid fill 22% (two thirds page faults), CutSegment 6%, ray
// casting, run bounds 4%. Now: LevelRowAvx2 17% (the runs' levels, the ends
// of the rows), grid fill 10%, CutSegment 9% (row set-up of the short moves
// around the islands), page clearing 8%, run bounds 7%, tile bounds 5%.
// What made the plate faster:
// - a level cut of a flat end that lowers a whole run of eight columns above
//   their bottoms holds the run at its level instead of writing its tops
//   (runs found level when the bounds are made, as the top of a stock, are
//   held level with their tops in place); the next levels cut such runs from
//   their level alone, eight runs at a time, so a level over a pocket reads
//   and writes a float per run instead of eight; the tops are written out
//   before anything else reads them (only the runs under a ball-end or
//   sloped cut, all of them before the display or the volume reads);
// - a stock that is a prism along Z (the box) fills its columns row by row
//   from its outline, with the levels of one ray (the same columns as the
//   ray casting; 0.011 s to 0.004 s without the page faults);
// - the grid's arrays are mapped with their pages in place (one call instead
//   of 8,000 faults: 0.005-0.007 s less in most runs);
// - the next row's ends and runs are fetched while a row is cut (the ends
//   are cut column by column and are rarely in the cache);
// - a bound of the highest run per tile of 32 x 32 columns lets a level cut
//   pass over the bands where nothing stands above its level.
// What is left: making the grid (writing 33 MB into fresh pages, 0.016 s at
// best) and the bounds of the runs made from it (reading the 33 MB again).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "analysis/SimulationStock.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/kernel/MbZMap.h"
#include "platform/os/Process.h"
#include "tests/bench/BenchJobs.h"

namespace {
// The program and the part maker the jobs run: this build's, or those of
// another stage folder (--stage DIR: a build to compare with in the same run).
std::string g_program = ZAVEK_BENCH_PROGRAM;
std::string g_makePart = ZAVEK_BENCH_MAKE_PART;
// --keep: the command-12 run's work folder (document, jobs, outputs) is left for a look.
bool g_keep = false;
} // namespace

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Move {
    double x, y, z;
    bool rapid;
    int arc = 0;           // 2 clockwise, 3 counter-clockwise (seen from +Z), 0 straight
    double i = 0, j = 0;   // the arc's centre from its start
};

struct Program {
    const char* name;
    CutterShape tool;
    std::vector<Move> moves;
};

// Stock of the plate in NC: 260 x 160, from z -20 to 2 (2 mm above the top face).
constexpr double kStock[6] = {0, 0, -20, 260, 160, 2};
constexpr double kSafe = 5;

struct Rect {
    double x0, y0, x1, y1;
};

std::vector<Rect> Islands()
{
    std::vector<Rect> r;
    for (double cy : {45.0, 115.0})
        for (double cx : {50.0, 130.0, 210.0})
            r.push_back({cx - 20, cy - 15, cx + 20, cy + 15});
    return r;
}

// Z-level roughing: the top faced, then levels 2 mm apart down to -10; per
// level zig-zag rows 7 mm apart that leave the islands (grown by the tool's
// radius) out, then a pass around every island with rounded corners.
Program ZLevelPlate()
{
    Program p{"six-island plate, Z-level (flat D10)", {}, {}};
    // The catalogue's end mill D10: 22 mm of flutes, 72 mm long.
    p.tool.radius = 5;
    p.tool.cuttingLength = 22;
    p.tool.length = 72;
    const double r = p.tool.radius;
    auto& m = p.moves;
    const std::vector<Rect> islands = Islands();
    for (double z = 0; z >= -10 - 1e-9; z -= 2) {
        bool forward = true;
        for (double y = 2; y <= 158 + 1e-9; y += 7) {
            // The row's stretches outside the grown islands.
            std::vector<std::array<double, 2>> runs{{-r - 1, 260 + r + 1}};
            if (z < 0)
                for (const Rect& is : islands) {
                    if (y < is.y0 - r || y > is.y1 + r)
                        continue;
                    std::vector<std::array<double, 2>> next;
                    for (auto run : runs) {
                        if (run[1] <= is.x0 - r || run[0] >= is.x1 + r) {
                            next.push_back(run);
                            continue;
                        }
                        if (run[0] < is.x0 - r)
                            next.push_back({run[0], is.x0 - r});
                        if (run[1] > is.x1 + r)
                            next.push_back({is.x1 + r, run[1]});
                    }
                    runs = next;
                }
            if (!forward)
                std::reverse(runs.begin(), runs.end());
            for (auto run : runs) {
                const double a = forward ? run[0] : run[1], b = forward ? run[1] : run[0];
                m.push_back({a, y, kSafe, true});
                m.push_back({a, y, z, false});
                m.push_back({b, y, z, false});
                m.push_back({b, y, kSafe, true});
            }
            forward = !forward;
        }
        if (z >= 0)
            continue;
        for (const Rect& is : islands) {
            // Around the island at the tool's radius: lines and corner arcs in chords.
            std::vector<std::array<double, 2>> loop;
            const double corners[4][2] = {{is.x1, is.y0}, {is.x1, is.y1}, {is.x0, is.y1}, {is.x0, is.y0}};
            const double from[4] = {-kPi / 2, 0, kPi / 2, kPi};
            for (int c = 0; c < 4; ++c)
                for (int k = 0; k <= 8; ++k) {
                    const double a = from[c] + kPi / 2 * k / 8;
                    loop.push_back({corners[c][0] + r * std::cos(a), corners[c][1] + r * std::sin(a)});
                }
            loop.push_back(loop.front());
            m.push_back({loop[0][0], loop[0][1], kSafe, true});
            for (const auto& q : loop)
                m.push_back({q[0], q[1], z, false});
            m.push_back({loop.back()[0], loop.back()[1], kSafe, true});
        }
    }
    return p;
}

// A ball-end raster over a wavy surface: rows 1 mm apart, 0.8 mm moves.
Program BallRaster()
{
    Program p{"ball-end raster (ball D6)", {}, {}};
    p.tool.radius = 3;
    p.tool.cornerRadius = 3;
    p.tool.cuttingLength = 12;
    p.tool.length = 60;
    auto surface = [](double x, double y) { return -10 + 4 * std::sin(x / 25) * std::cos(y / 20); };
    bool forward = true;
    for (double y = 0; y <= 160 + 1e-9; y += 1) {
        const double a = forward ? 0 : 260;
        p.moves.push_back({a, y, kSafe, true});
        for (int k = 0; k <= 325; ++k) {
            const double x = forward ? k * 0.8 : 260 - k * 0.8;
            p.moves.push_back({x, y, surface(x, y), false});
        }
        p.moves.push_back({forward ? 260.0 : 0.0, y, kSafe, true});
        forward = !forward;
    }
    return p;
}

double PeakMemoryMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

struct Figures {
    double gridSeconds = 0, cutSeconds = 0, removed = 0;
    long long lowered = 0;  // columns lowered, summed over the moves
    double solidSeconds = -1, solidVolume = 0, gridVolume = 0;  // the stock solid made from the grid
    int solidSquare = 0, solidFaces = 0;  // the squares of columns it took (as the simulation's stock), its faces
    std::size_t gridBytes = 0;
};

Figures RunOurs(const Program& p, double cell, bool withSolid, bool perMove)
{
    using Clock = std::chrono::steady_clock;
    Figures f;
    MbSolid* box = MakeBoxSolid(MbCartPoint3D(kStock[0], kStock[1], kStock[2]),
                                MbCartPoint3D(kStock[3], kStock[4], kStock[5]), MbSNameMaker(1));
    const auto t0 = Clock::now();
    SimulationStock stock;
    const int nx = static_cast<int>(std::ceil((kStock[3] - kStock[0]) / cell - 1e-9));
    const int ny = static_cast<int>(std::ceil((kStock[4] - kStock[1]) / cell - 1e-9));
    stock.Init(kStock[0], kStock[1], nx, ny, cell, 60000000, false);
    MbColumnGrid g;
    g.x0 = kStock[0];
    g.y0 = kStock[1];
    g.nx = nx;
    g.ny = ny;
    g.cell = cell;
    if (!MbSolidColumns(*box, MbMatrix3D(), g, stock.Bottoms().data(), stock.Tops().data()))
        std::fprintf(stderr, "the stock's columns could not be made\n");
    const auto t1 = Clock::now();
    double at[3] = {kStock[0], kStock[1], kStock[5] + 50};
    std::vector<std::array<double, 3>> chain;
    for (size_t k = 0; k < p.moves.size(); ++k) {
        const Move& m = p.moves[k];
        const double to[3] = {m.x, m.y, m.z};
        if (perMove || m.rapid) {
            const StockCutResult r = stock.CutSegment(p.tool, at, to);
            f.removed += r.removedVolume;
            f.lowered += r.cellsChanged;
            std::memcpy(at, to, sizeof at);
            continue;
        }
        // The feed moves up to the next rapid in one call.
        chain.assign(1, {at[0], at[1], at[2]});
        for (; k < p.moves.size() && !p.moves[k].rapid; ++k)
            chain.push_back({p.moves[k].x, p.moves[k].y, p.moves[k].z});
        --k;
        const StockCutResult r =
            stock.CutChain(p.tool, reinterpret_cast<const double(*)[3]>(chain.data()), static_cast<int>(chain.size()));
        f.removed += r.removedVolume;
        f.lowered += r.cellsChanged;
        std::memcpy(at, chain.back().data(), sizeof at);
    }
    // Every column's top in place, as the display and the checks read them.
    (void)std::as_const(stock).Tops();
    const auto t2 = Clock::now();
    if (withSolid) {
        // As the simulation's stock is made: a surface too finely shaped for
        // the solid's limit of rectangles is taken in squares of 2, 4, ...
        // columns, each from the lowest bottom to the highest top.
        const float* bottoms = stock.Bottoms().data();  // the full array (one row when the bottom is flat)
        const float* tops = std::as_const(stock).Tops().data();
        MbSolid* solid = MbSolidFromColumns(g, bottoms, tops);
        f.solidSquare = 1;
        for (int k = 2; !solid && k <= 64; k *= 2) {
            MbColumnGrid c = g;
            c.nx = (g.nx + k - 1) / k;
            c.ny = (g.ny + k - 1) / k;
            c.cell = g.cell * k;
            std::vector<float> b(c.Cells(), 0.0f), t(c.Cells(), 0.0f);
            for (int j = 0; j < g.ny; ++j)
                for (int i = 0; i < g.nx; ++i) {
                    const std::size_t from = static_cast<std::size_t>(j) * g.nx + i;
                    const std::size_t to = static_cast<std::size_t>(j / k) * c.nx + i / k;
                    if (!(tops[from] > bottoms[from]))
                        continue;
                    const bool first = !(t[to] > b[to]);
                    b[to] = first ? bottoms[from] : std::min(b[to], bottoms[from]);
                    t[to] = first ? tops[from] : std::max(t[to], tops[from]);
                }
            solid = MbSolidFromColumns(c, b.data(), t.data());
            f.solidSquare = k;
        }
        f.solidSeconds = std::chrono::duration<double>(Clock::now() - t2).count();
        f.solidVolume = solid ? solid->Volume() : -1;
        f.solidFaces = solid ? static_cast<int>(solid->GetFacesCount()) : 0;
        f.gridVolume = stock.Volume();
        delete solid;
    }
    f.gridSeconds = std::chrono::duration<double>(t1 - t0).count();
    f.cutSeconds = std::chrono::duration<double>(t2 - t1).count();
    f.gridBytes = stock.MemoryBytes();
    delete box;
    return f;
}

bool FindFreecad(std::string& path)
{
    const char* env = std::getenv("PATH");
    std::string paths = env ? env : "";
    size_t start = 0;
    while (start <= paths.size()) {
        const size_t end = paths.find(':', start);
        const std::string dir = paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/freecadcmd";
        if (access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            return true;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

// FreeCAD's seconds and peak memory (MB) for the program; false when it
// could not be run.
bool RunFreecad(const std::string& freecad, const double stock[6], const CutterShape& tool,
                const std::vector<Move>& program, double cell, double& seconds, double& peakMb)
{
    namespace fs = std::filesystem;
    const fs::path script = fs::path(__FILE__).parent_path() / "freecad_pathsim.py";
    const fs::path moves = fs::temp_directory_path() / ("zavek_bench_moves_" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream out(moves);
        out.precision(10);
        out << "stock";
        for (int k = 0; k < 6; ++k)
            out << ' ' << stock[k];
        out << ' ' << cell << ' ' << tool.radius << ' ' << tool.cornerRadius << ' ' << tool.length << '\n';
        for (const Move& m : program) {
            if (m.arc) {
                out << 'G' << m.arc << ' ' << m.x << ' ' << m.y << ' ' << m.z << ' ' << m.i << ' ' << m.j << '\n';
                continue;
            }
            out << (m.rapid ? "G0 " : "G1 ") << m.x << ' ' << m.y << ' ' << m.z << '\n';
        }
    }
    zavek::os::ProcessOptions o;
    o.program = freecad;
    o.args = {script.string(), moves.string()};
    o.timeoutMs = 60 * 60 * 1000;
    const zavek::os::ProcessResult r = zavek::os::RunProcess(o);
    fs::remove(moves);
    for (const std::string& line : zavek::os::SplitLines(r.out)) {
        long peakKb = 0;
        int count = 0;
        if (std::sscanf(line.c_str(), "PATHSIM %lf %ld %d", &seconds, &peakKb, &count) == 3) {
            peakMb = peakKb / 1024.0;
            return true;
        }
    }
    std::fprintf(stderr, "FreeCAD gave no figures: %s\n%s\n", r.error.c_str(), r.err.substr(0, 2000).c_str());
    return false;
}

// ---------------------------------------------------------------- command 12

using benchjobs::RunMeasured;
using benchjobs::StepSeconds;

// The moves of an NC program (absolute, arcs with I J from their start):
// every line with a coordinate under G0, G1, G2 or G3.
std::vector<Move> ReadNcMoves(const std::string& path, int& lines)
{
    std::vector<Move> moves;
    std::ifstream in(path);
    std::string line;
    int g = 0;
    double at[3] = {0, 0, 0};
    lines = 0;
    while (std::getline(in, line)) {
        ++lines;
        // Comments in brackets out.
        for (size_t open = line.find('('); open != std::string::npos; open = line.find('(')) {
            const size_t close = line.find(')', open);
            line.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
        }
        bool coordinate = false, haveI = false, haveJ = false, haveR = false;
        double to[3] = {at[0], at[1], at[2]}, ci = 0, cj = 0, r = 0;
        for (size_t k = 0; k < line.size();) {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(line[k])));
            if (!std::isalpha(static_cast<unsigned char>(letter))) {
                ++k;
                continue;
            }
            char* end = nullptr;
            const double v = std::strtod(line.c_str() + k + 1, &end);
            const size_t next = static_cast<size_t>(end - line.c_str());
            if (next == k + 1) {
                ++k;
                continue;
            }
            k = next;
            switch (letter) {
            case 'G':
                if (v == 0 || v == 1 || v == 2 || v == 3)
                    g = static_cast<int>(v);
                break;
            case 'X': to[0] = v, coordinate = true; break;
            case 'Y': to[1] = v, coordinate = true; break;
            case 'Z': to[2] = v, coordinate = true; break;
            case 'I': ci = v, haveI = true; break;
            case 'J': cj = v, haveJ = true; break;
            case 'R': r = v, haveR = true; break;
            default: break;
            }
        }
        if (!coordinate)
            continue;
        Move m{to[0], to[1], to[2], g == 0};
        if (g == 2 || g == 3) {
            m.arc = g;
            if (haveR && !haveI && !haveJ) {
                // The centre of the radius form: left of the chord for G3
                // with a positive radius, right for G2.
                const double dx = to[0] - at[0], dy = to[1] - at[1], d = std::hypot(dx, dy);
                const double h = std::sqrt(std::max(0.0, r * r - d * d / 4)) * (r < 0 ? -1 : 1);
                const double side = g == 3 ? 1 : -1;
                ci = dx / 2 - side * h * dy / std::max(d, 1e-12);
                cj = dy / 2 + side * h * dx / std::max(d, 1e-12);
            }
            m.i = ci;
            m.j = cj;
        }
        moves.push_back(m);
        std::memcpy(at, to, sizeof at);
    }
    return moves;
}

struct Command12Figures {
    // The first command 12 of a session loads the plan from the document
    // and computes its operations first; the second one plays the plan
    // already computed.
    double seconds = -1, peakMb = -1, againSeconds = -1;
    int lines = 0;
    std::vector<Move> moves;
};

using benchjobs::SetupJobText;

// Makes the plate's program once, then runs command 12 on it `runs` times
// (the least time, the largest peak).
bool RunCommand12(int runs, Command12Figures& f, std::vector<double>& times, std::vector<double>& again)
{
    namespace fs = std::filesystem;
    const fs::path work = fs::temp_directory_path() / ("zavek_bench_sim_" + std::to_string(getpid()));
    fs::create_directories(work);
    const std::string part = (work / "plate6.step").string(), out = (work / "out").string();
    fs::create_directories(out);
    std::string text;
    double peak = 0;
    bool ok = RunMeasured({g_makePart, "--part", "plate6", part}, (work / "part.txt").string(), text, peak);
    {
        std::ofstream job(work / "program.job");
        job << SetupJobText(part, 30)
            << "panel set \"Таблица инструментов\" 0\n"
               "panel pick up\n"
               "panel pick walls\n"
               "panel ok\n"
               "command 2\n"
               "panel press \" Сохранить в файл... \"\n"
               "panel ok\n"
               "file ${OUT}/plate6.nc\n"
               "command 10\n"
               "expect file ${OUT}/plate6.nc\n"
               "save ${OUT}/plate6.m3d\n"
               "close\n";
        std::ofstream sim(work / "simulate.job");
        sim << "open ${OUT}/plate6.m3d\n"
               "addin load\n"
               "panel set \"Коэфф. скорости\" 1000\n"
               "panel set \"Управление процессом визуализации\" 10051\n"
               "panel ok\n"
               "command 12\n"
               "panel set \"Коэфф. скорости\" 1000\n"
               "panel set \"Управление процессом визуализации\" 10051\n"
               "panel ok\n"
               "command 12\n"
               "close\n";
    }
    ok = ok && RunMeasured({g_program, "--batch", "--out", out, (work / "program.job").string()},
                           (work / "program.txt").string(), text, peak);
    if (!ok)
        std::fprintf(stderr, "the plate's program could not be made:\n%s\n", text.substr(0, 4000).c_str());
    for (int r = 0; ok && r < runs; ++r) {
        ok = RunMeasured({g_program, "--batch", "--times", "--out", out, (work / "simulate.job").string()},
                         (work / "simulate.txt").string(), text, peak);
        const double seconds = StepSeconds(text, "command 12"), second = StepSeconds(text, "command 12", 1);
        ok = ok && seconds >= 0 && second >= 0;
        if (!ok) {
            std::fprintf(stderr, "command 12 failed:\n%s\n", text.substr(0, 4000).c_str());
            break;
        }
        times.push_back(seconds);
        again.push_back(second);
        f.seconds = f.seconds < 0 ? seconds : std::min(f.seconds, seconds);
        f.againSeconds = f.againSeconds < 0 ? second : std::min(f.againSeconds, second);
        f.peakMb = std::max(f.peakMb, peak);
    }
    if (ok)
        f.moves = ReadNcMoves(out + "/plate6.nc", f.lines);
    if (g_keep)
        std::printf("work folder kept: %s\n", work.c_str());
    else
        fs::remove_all(work);
    return ok && !f.moves.empty();
}

// Command 12 with the stock saved as STEP: the arched example part's
// 3D-surface finish at a 0.05 mm step (end mill D10, about 38,000 NC lines),
// played at speed factor 1000, once without the save and once with it.
struct StockExportFigures {
    int lines = 0;
    double playSeconds = -1, playPeakMb = 0, savedSeconds = -1, savedPeakMb = 0;
    long long stepBytes = -1, stepFaces = 0;
};

bool RunStockExport(StockExportFigures& f)
{
    namespace fs = std::filesystem;
    const fs::path stage = fs::path(g_program).parent_path();
    const fs::path work = fs::temp_directory_path() / ("zavek_bench_export_" + std::to_string(getpid()));
    const std::string out = (work / "out").string();
    fs::create_directories(out);
    auto job = [&](bool save) {
        std::string text = benchjobs::SurfaceFinishJobText((stage / "examples/parts/arched.step").string());
        if (save)
            text += "panel set \"Управление процессом визуализации\" 10160\n"
                    "panel ok\n"
                    "file ${OUT}/stock.step\n";
        else
            text += "panel ok\n";
        text += "command 12\nclose nosave\n";
        return text;
    };
    std::string text;
    bool ok = true;
    for (bool save : {false, true}) {
        const fs::path path = work / (save ? "saved.job" : "played.job");
        std::ofstream(path) << job(save);
        double peak = 0;
        if (!RunMeasured({g_program, "--batch", "--times", "--out", out, path.string()},
                         (work / "job.txt").string(), text, peak)) {
            std::fprintf(stderr, "the stock export job failed:\n%s\n", text.substr(0, 4000).c_str());
            ok = false;
            break;
        }
        (save ? f.savedSeconds : f.playSeconds) = StepSeconds(text, "command 12");
        (save ? f.savedPeakMb : f.playPeakMb) = peak;
    }
    if (ok) {
        f.lines = 0;
        ReadNcMoves(out + "/surface.nc", f.lines);
        std::ifstream step(out + "/stock.step");
        std::string line;
        f.stepBytes = 0;
        while (std::getline(step, line)) {
            f.stepBytes += static_cast<long long>(line.size()) + 1;
            f.stepFaces += line.find("ADVANCED_FACE") != std::string::npos;
        }
    }
    fs::remove_all(work);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    bool freecad = true, solid = false, perMove = false;
    double cell = 0.1;
    int only = -1, repeat = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--no-freecad"))
            freecad = false;
        else if (!std::strcmp(argv[i], "--per-move"))
            perMove = true;
        else if (!std::strcmp(argv[i], "--keep"))
            g_keep = true;
        else if (!std::strcmp(argv[i], "--solid"))
            solid = true;
        else if (!std::strcmp(argv[i], "--cell") && i + 1 < argc)
            cell = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            only = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--stage") && i + 1 < argc) {
            const std::string stage = argv[++i];
            g_program = stage + "/zavek";
            g_makePart = stage + "/make_example_part";
        }
    }
    if (!(cell > 0.01)) {
        std::fprintf(stderr, "usage: bench_simulation_stock [--no-freecad] [--solid] [--per-move] [--cell mm >= 0.01] [--only 0|1|2|3] "
                             "[--repeat N] [--stage DIR] [--keep]\n");
        return 2;
    }
    std::string freecadPath;
    if (freecad && !FindFreecad(freecadPath)) {
        std::printf("freecadcmd not found: Zavek's figures only\n");
        freecad = false;
    }
    if (only == 3) {
        StockExportFigures f;
        if (!RunStockExport(f))
            return 1;
        std::printf("command 12 with the stock saved as STEP, arched part, 3D-surface finish at 0.05 mm (%d NC lines):\n"
                    "  Zavek   played %.2f s, peak memory %.1f MB; played and saved %.2f s, peak memory %.1f MB; "
                    "STEP %.1f MB, %lld faces\n",
                    f.lines, f.playSeconds, f.playPeakMb, f.savedSeconds, f.savedPeakMb, f.stepBytes / 1048576.0,
                    f.stepFaces);
        return 0;
    }
    if (only <= 0) {
        // Command 12 as the user runs it, beside FreeCAD on the same moves.
        Command12Figures f;
        std::vector<double> times, again;
        if (RunCommand12(repeat, f, times, again)) {
            std::sort(times.begin(), times.end());
            std::sort(again.begin(), again.end());
            std::printf("command 12, six-island plate (Z-level, flat D10, %d NC lines, %zu moves, cell 0.1 mm):\n",
                        f.lines, f.moves.size());
            std::printf("  Zavek   %.3f s (least of %zu; median %.3f s) on the document just opened (the plan loaded "
                        "first), %.3f s (median %.3f s) played again in the same session; peak memory "
                        "%.1f MB\n",
                        f.seconds, times.size(), times[times.size() / 2], f.againSeconds, again[again.size() / 2],
                        f.peakMb);
            // The plate's box stock in NC (origin on its top face), 2 mm over it.
            const double stock[6] = {0, 0, -30, 260, 160, 2};
            CutterShape d10;
            d10.radius = 5;
            d10.cuttingLength = 22;
            d10.length = 72;
            double seconds = 0, peak = 0;
            if (freecad && RunFreecad(freecadPath, stock, d10, f.moves, 0.1, seconds, peak))
                std::printf("  FreeCAD PathSim %.3f s, peak memory %.1f MB; FreeCAD/Zavek %.2f (time, just opened), %.2f "
                            "(time, played again), %.2f (memory)\n",
                            seconds, peak, seconds / std::max(1e-9, f.seconds), seconds / std::max(1e-9, f.againSeconds),
                            peak / std::max(1e-9, f.peakMb));
        } else {
            std::printf("command 12: no figures (see above)\n");
        }
        std::fflush(stdout);
        if (only == 0)
            return 0;
        std::printf("\nmaterial removal alone (no display, no program), FreeCAD on the same moves:\n");
    }
    std::printf("stock 260 x 160 x 22 mm, cell %.3f mm (%d x %d columns)\n", cell,
                static_cast<int>(std::ceil(260 / cell - 1e-9)), static_cast<int>(std::ceil(160 / cell - 1e-9)));
    const Program programs[] = {ZLevelPlate(), BallRaster()};
    for (const Program& p : programs) {
        if (only > 0 && &p != &programs[only - 1])
            continue;
        const Figures f = RunOurs(p, cell, solid, perMove);
        std::printf("\n%s: %zu moves\n", p.name, p.moves.size());
        if (repeat > 1) {
            // More runs in this process: the least and the median totals.
            std::vector<double> grid{f.gridSeconds}, cuts{f.cutSeconds}, totals{f.gridSeconds + f.cutSeconds};
            for (int k = 1; k < repeat; ++k) {
                const Figures again = RunOurs(p, cell, false, perMove);
                grid.push_back(again.gridSeconds);
                cuts.push_back(again.cutSeconds);
                totals.push_back(again.gridSeconds + again.cutSeconds);
            }
            for (auto* v : {&grid, &cuts, &totals})
                std::sort(v->begin(), v->end());
            const size_t mid = totals.size() / 2;
            std::printf("  Zavek   %d runs: grid %.3f / %.3f s, cuts %.3f / %.3f s, total %.3f / %.3f / %.3f s "
                        "(least / median / most)\n",
                        repeat, grid[0], grid[mid], cuts[0], cuts[mid], totals[0], totals[mid], totals.back());
        }
        std::printf("  Zavek   grid from the solid %.3f s, cuts %.3f s, total %.3f s; removed %.0f mm3 (%lld column "
                    "lowerings); grid %.1f MB, peak memory %.1f MB\n",
                    f.gridSeconds, f.cutSeconds, f.gridSeconds + f.cutSeconds, f.removed, f.lowered,
                    f.gridBytes / 1048576.0, PeakMemoryMb());
        if (f.solidSeconds >= 0)
            std::printf("  Zavek   stock solid from the grid %.3f s, in squares of %d columns, %d faces (volume %.0f, "
                        "grid %.0f mm3)\n",
                        f.solidSeconds, f.solidSquare, f.solidFaces, f.solidVolume, f.gridVolume);
        double seconds = 0, peak = 0;
        if (freecad && RunFreecad(freecadPath, kStock, p.tool, p.moves, cell, seconds, peak))
            std::printf("  FreeCAD PathSim %.3f s, peak memory %.1f MB; FreeCAD/Zavek %.1f\n", seconds, peak,
                        seconds / std::max(1e-9, f.gridSeconds + f.cutSeconds));
    }
    return 0;
}
