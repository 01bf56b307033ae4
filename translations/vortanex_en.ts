<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>vortanex::TAnalysisPage</name>
    <message>
        <source>Subor %1 sa neda zapisat: %2</source>
        <translation>Cannot write the file %1: %2</translation>
    </message>
    <message>
        <source> Konvergencia dekompresie </source>
        <translation> Convergence of the decoding </translation>
    </message>
    <message>
        <source>Pocet iteracii</source>
        <translation>Iterations</translation>
    </message>
    <message>
        <source>Stopa konvergencie</source>
        <translation>Convergence trace</translation>
    </message>
    <message>
        <source>Priechod</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>Zmena (MSE)</source>
        <translation>Change (MSE)</translation>
    </message>
    <message>
        <source> Kvalita podla velkosti: fraktalna metoda, JPEG a kodeky </source>
        <translation> Rate-distortion: fractal method, JPEG and codecs </translation>
    </message>
    <message>
        <source>Metoda</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>Meneny parameter</source>
        <translation>Varied parameter</translation>
    </message>
    <message>
        <source>Hodnoty (oddelene ciarkou)</source>
        <translation>Values (comma separated)</translation>
    </message>
    <message>
        <source>Kvality JPEG (prazdne = ziadne)</source>
        <translation>JPEG qualities (empty = none)</translation>
    </message>
    <message>
        <source>Spustit</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Zastavit</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Ulozit graf - PNG, SVG</source>
        <translation>Save chart - PNG, SVG</translation>
    </message>
    <message>
        <source>Ulozit riadky - CSV</source>
        <translation>Save rows - CSV</translation>
    </message>
    <message>
        <source>Kodek</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>Nastavenie</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Bajty</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>Kodovanie (ms)</source>
        <translation>Encoding (ms)</translation>
    </message>
    <message>
        <source>Bezi kompresia alebo dekompresia: pockajte na jej koniec alebo ju zastavte.</source>
        <translation>An encoding or a decoding is running: wait for its end or stop it first.</translation>
    </message>
    <message>
        <source>Nie je co sledovat: najprv zakodujte obrazok alebo nahrajte subor .fci.</source>
        <translation>There is no code to trace: encode a picture or load an .fci file first.</translation>
    </message>
    <message>
        <source>(bez nazvu)</source>
        <translation>(unnamed)</translation>
    </message>
    <message>
        <source>Kod %1 (%2 x %3) bez originalu rovnakej velkosti (original %4: %5 x %6): len zmena medzi priechodmi</source>
        <translation>Code %1 (%2 x %3) without an original of its size (original %4: %5 x %6): only the change between passes</translation>
    </message>
    <message>
        <source>Kod %1 proti originalu %2, zoom 1</source>
        <translation>Code %1 against the original %2, zoom 1</translation>
    </message>
    <message>
        <source>Pozor: kod bol zakodovany z ineho originalu.</source>
        <translation>Note: the code was encoded from another original.</translation>
    </message>
    <message>
        <source>Pozor: kod je zo suboru .fci, jeho original nie je znamy.</source>
        <translation>Note: the code comes from an .fci file; its original is not known.</translation>
    </message>
    <message>
        <source>Konvergencia dekompresie</source>
        <translation>Convergence of the decoding</translation>
    </message>
    <message>
        <source>priechod</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>zmena (MSE)</source>
        <translation>change (MSE)</translation>
    </message>
    <message>
        <source>zmena MSE</source>
        <translation>change MSE</translation>
    </message>
    <message>
        <source>Krivky sa meraju na originali zo strany Fraktalova kompresia: najprv ho tam nahrajte.</source>
        <translation>A sweep encodes the original of the Fractal compression page: load one there first.</translation>
    </message>
    <message>
        <source>Neznama metoda %1</source>
        <translation>Unknown method %1</translation>
    </message>
    <message>
        <source>Zacinam...</source>
        <translation>Starting...</translation>
    </message>
    <message>
        <source>Zastavujem...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>Kodujem %1 riadkov: %2 %</source>
        <translation>Encoding %1 rows: %2 %</translation>
    </message>
    <message>
        <source>Zastavene: %1 riadkov</source>
        <translation>Stopped: %1 rows</translation>
    </message>
    <message>
        <source>Hotovo: %1 riadkov</source>
        <translation>Done: %1 rows</translation>
    </message>
    <message>
        <source>PSNR podla bitov na pixel</source>
        <translation>PSNR vs bits per pixel</translation>
    </message>
    <message>
        <source>SSIM podla bitov na pixel</source>
        <translation>SSIM vs bits per pixel</translation>
    </message>
    <message>
        <source>bity na pixel</source>
        <translation>bits per pixel</translation>
    </message>
    <message>
        <source>PSNR (dB; bezstratove kreslene na %1)</source>
        <translation>PSNR (dB; lossless drawn at %1)</translation>
    </message>
    <message>
        <source>kvalita %1</source>
        <translation>quality %1</translation>
    </message>
    <message>
        <source>Pocet iteracii stopy; kazdy priechod sa zmeria.</source>
        <translation>Iterations of the trace; every pass is measured.</translation>
    </message>
    <message>
        <source>Rozsah: %1</source>
        <translation>Range: %1</translation>
    </message>
    <message>
        <source>Dekomprimovat drzany kod priechod po priechode a zmerat kazdy proti nahratemu originalu.</source>
        <translation>Decode the held code pass by pass and measure each pass against the loaded original.</translation>
    </message>
    <message>
        <source>Fraktalna metoda merania kriviek; ostatne parametre su tie z jej karty na strane Fraktalova kompresia.</source>
        <translation>The sweep&apos;s fractal method; its other parameters are those on its tab of the Fractal compression page.</translation>
    </message>
    <message>
        <source>Parameter, ktory sa meni; ostatne ostavaju.</source>
        <translation>The parameter that changes; the others stay.</translation>
    </message>
    <message>
        <source>Hodnoty meneneho parametra oddelene ciarkou; kazda da jeden riadok.</source>
        <translation>Values of the varied parameter, comma separated; each gives one row.</translation>
    </message>
    <message>
        <source>Kvality JPEG (1 .. 100) na porovnanie, oddelene ciarkou.</source>
        <translation>JPEG qualities (1 .. 100) to compare with, comma separated.</translation>
    </message>
    <message>
        <source>Spustit meranie kriviek na pozadi na originali strany Fraktalova kompresia.</source>
        <translation>Run the sweep in the background on the original of the Fractal compression page.</translation>
    </message>
    <message>
        <source>Zastavit meranie kriviek; hotove riadky ostanu.</source>
        <translation>Stop the sweep; the rows done stay.</translation>
    </message>
    <message>
        <source>Ulozit oba grafy ako PNG alebo SVG.</source>
        <translation>Save both charts as PNG or SVG.</translation>
    </message>
    <message>
        <source>Ulozit riadky ako CSV.</source>
        <translation>Save the rows as CSV.</translation>
    </message>
    <message>
        <source>Graf (PNG)|*.png|Graf (SVG)|*.svg</source>
        <translation>Chart (PNG)|*.png|Chart (SVG)|*.svg</translation>
    </message>
    <message>
        <source>Subor ulozeny: </source>
        <translation>File saved: </translation>
    </message>
    <message>
        <source>CSV (riadky)|*.csv</source>
        <translation>CSV (rows)|*.csv</translation>
    </message>
    <message>
        <source>Kodeky (NAZOV=hodnoty, oddelene medzerou)</source>
        <translation>Codecs (NAME=values, blank separated)</translation>
    </message>
    <message>
        <source>Jeden obrazok</source>
        <translation>One picture</translation>
    </message>
    <message>
        <source>Studia priecinka</source>
        <translation>Study of a folder</translation>
    </message>
</context>
<context>
    <name>vortanex::TApplication</name>
    <message>
        <source>Akciu sa nepodarilo vykonat.</source>
        <translation>The action could not be carried out.</translation>
    </message>
    <message>
        <source>Neznama chyba</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>vortanex::TComparisonPage</name>
    <message>
        <source>Image SIZE (pixels): </source>
        <translation>Image SIZE (pixels): </translation>
    </message>
    <message>
        <source>Image 1 size (b):</source>
        <translation>Image 1 size (b):</translation>
    </message>
    <message>
        <source>Image 2 size (b):</source>
        <translation>Image 2 size (b):</translation>
    </message>
    <message>
        <source>RATIO:</source>
        <translation>RATIO:</translation>
    </message>
    <message>
        <source>RMSE:</source>
        <translation>RMSE:</translation>
    </message>
    <message>
        <source>PSNR:</source>
        <translation>PSNR:</translation>
    </message>
    <message>
        <source>SSIM: </source>
        <translation>SSIM: </translation>
    </message>
    <message>
        <source>Pocas kompresie alebo dekompresie sa neda nahrat subor .fci.</source>
        <translation>An .fci file cannot be loaded while an encoding or a decoding runs.</translation>
    </message>
    <message>
        <source>Obrazky nie su rovnakej velkosti</source>
        <translation>The pictures are not of the same size</translation>
    </message>
    <message>
        <source>Progress: RMSE  </source>
        <translation>Progress: RMSE  </translation>
    </message>
    <message>
        <source>Progress: SSIM  </source>
        <translation>Progress: SSIM  </translation>
    </message>
    <message>
        <source>Ratio: </source>
        <translation>Ratio: </translation>
    </message>
    <message>
        <source>Image 1 size (b): </source>
        <translation>Image 1 size (b): </translation>
    </message>
    <message>
        <source>Image 2 size (b): </source>
        <translation>Image 2 size (b): </translation>
    </message>
    <message>
        <source>Ratio: N/A</source>
        <translation>Ratio: N/A</translation>
    </message>
    <message>
        <source>Image 1 size (b): N/A</source>
        <translation>Image 1 size (b): N/A</translation>
    </message>
    <message>
        <source>Image 2 size (b): N/A</source>
        <translation>Image 2 size (b): N/A</translation>
    </message>
    <message>
        <source>RMSE : </source>
        <translation>RMSE : </translation>
    </message>
    <message>
        <source>PSNR : </source>
        <translation>PSNR : </translation>
    </message>
    <message>
        <source>SSIM : </source>
        <translation>SSIM : </translation>
    </message>
    <message>
        <source>(bez nazvu)</source>
        <translation>(unnamed)</translation>
    </message>
    <message>
        <source>Porovnane: c.1 %1, c.2 %2</source>
        <translation>Compared: no. 1 %1, no. 2 %2</translation>
    </message>
    <message>
        <source>Strana Fraktalova kompresia neukazuje ziadny original: najprv ho tam nahrajte.</source>
        <translation>The Fractal compression page shows no original: load one there first.</translation>
    </message>
    <message>
        <source>Strana Fraktalova kompresia neukazuje ziadny dekomprimovany vysledok: najprv tam dekomprimujte kod.</source>
        <translation>The Fractal compression page shows no decoded result: decode a code there first.</translation>
    </message>
    <message>
        <source>Strana JPEG Kompresia este neulozila ziadny subor: najprv tam ulozte JPEG.</source>
        <translation>The JPEG compression page has written no file yet: save a JPEG there first.</translation>
    </message>
    <message>
        <source>Porovnanie potrebuje oba obrazky: nahrajte obrazok c.1 aj c.2.</source>
        <translation>A comparison needs both pictures: load picture no. 1 and no. 2.</translation>
    </message>
    <message>
        <source>Obrazky nie su rovnakej velkosti: %1 x %2 a %3 x %4</source>
        <translation>The pictures are not of the same size: %1 x %2 and %3 x %4</translation>
    </message>
    <message>
        <source>Nahrat zdrojovy obrazok (BMP) ako obrazok c.1; da sa aj pretiahnut na jeho okno.</source>
        <translation>Load the source picture (BMP) as picture no. 1; it can also be dropped on its pane.</translation>
    </message>
    <message>
        <source>Nahrat reprodukciu (BMP alebo JPEG) ako obrazok c.2; da sa aj pretiahnut na jeho okno.</source>
        <translation>Load a reproduction (BMP or JPEG) as picture no. 2; it can also be dropped on its pane.</translation>
    </message>
    <message>
        <source>Nahrat subor .fci a dekomprimovat ho (8 iteracii, zoom 1) ako obrazok c.2; nahradi kod strany Fraktalova kompresia.</source>
        <translation>Load an .fci file and decode it (8 iterations, zoom 1) as picture no. 2; it replaces the code of the Fractal compression page.</translation>
    </message>
    <message>
        <source>Zmerat RMSE, PSNR a SSIM obrazka c.2 proti obrazku c.1 a ukazat rozdielovu bitmapu.</source>
        <translation>Measure RMSE, PSNR and SSIM of picture no. 2 against picture no. 1 and show the difference bitmap.</translation>
    </message>
    <message>
        <source>Rozdiely od sivej 128 zvacsene na obrazovke; ulozena rozdielova bitmapa ostava.</source>
        <translation>Differences from gray 128 magnified on screen; the difference bitmap itself stays.</translation>
    </message>
    <message>
        <source> Obrazok c.1 (Original)</source>
        <translation> Picture no. 1 (Original)</translation>
    </message>
    <message>
        <source> Obrazok c.2 (Reprodukcia)</source>
        <translation> Picture no. 2 (Reproduction)</translation>
    </message>
    <message>
        <source> Rozdielova bitmapa </source>
        <translation> Difference bitmap </translation>
    </message>
    <message>
        <source> Udaje a vypocitane hodnoty  </source>
        <translation> Data and measured values  </translation>
    </message>
    <message>
        <source>Nahraj original - BMP</source>
        <translation>Load original - BMP</translation>
    </message>
    <message>
        <source>Nahraj reprodukciu - BMP, JPG</source>
        <translation>Load reproduction - BMP, JPG</translation>
    </message>
    <message>
        <source>Nahraj reprodukciu - FCI</source>
        <translation>Load reproduction - FCI</translation>
    </message>
    <message>
        <source>Porovnaj</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>Progress: </source>
        <translation>Progress: </translation>
    </message>
    <message>
        <source>Zosilnenie rozdielu</source>
        <translation>Difference gain</translation>
    </message>
    <message>
        <source>Original z F</source>
        <translation>Original from F</translation>
    </message>
    <message>
        <source>Obrazok c.1 = original zo strany Fraktalova kompresia</source>
        <translation>Picture no. 1 = the original of the Fractal compression page</translation>
    </message>
    <message>
        <source>Vysledok z F</source>
        <translation>Result from F</translation>
    </message>
    <message>
        <source>Obrazok c.2 = dekomprimovany vysledok zo strany Fraktalova kompresia</source>
        <translation>Picture no. 2 = the decoded result of the Fractal compression page</translation>
    </message>
    <message>
        <source>Posledny JPEG</source>
        <translation>Last JPEG</translation>
    </message>
    <message>
        <source>Obrazok c.2 = posledny subor ulozeny na strane JPEG Kompresia</source>
        <translation>Picture no. 2 = the last file saved on the JPEG compression page</translation>
    </message>
    <message>
        <source>Reprodukcia - JP2, WebP, JXL</source>
        <translation>Reproduction - JP2, WebP, JXL</translation>
    </message>
    <message>
        <source>Obrazok c.2 = subor JPEG 2000, WebP alebo JPEG XL</source>
        <translation>Picture no. 2 = a JPEG 2000, WebP or JPEG XL file</translation>
    </message>
</context>
<context>
    <name>vortanex::TFileDialogs</name>
    <message>
        <source>Otvorit subor</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Ulozit subor</source>
        <translation>Save file</translation>
    </message>
</context>
<context>
    <name>vortanex::TFractalPage</name>
    <message>
        <source>Inicializujem pomocne bitmapy pre sub-sampling</source>
        <translation>Preparing the sub-sampled pictures</translation>
    </message>
    <message>
        <source>Inicializujem range bloky</source>
        <translation>Preparing the range blocks</translation>
    </message>
    <message>
        <source>Inicializujem range bloky (quadMax)</source>
        <translation>Preparing the range blocks (quadMax)</translation>
    </message>
    <message>
        <source>Inicializujem domain bloky</source>
        <translation>Preparing the domain blocks</translation>
    </message>
    <message>
        <source>Hladam vhodne transformacie</source>
        <translation>Searching for fitting transformations</translation>
    </message>
    <message>
        <source>Hladam lambda pre ciel</source>
        <translation>Searching for the lambda of the target</translation>
    </message>
    <message>
        <source>Hotovo</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Prerusene uzivatelom</source>
        <translation>Stopped by the user</translation>
    </message>
    <message>
        <source>zostava priblizne %1 s</source>
        <translation>about %1 s left</translation>
    </message>
    <message>
        <source>zostava priblizne %1 min %2 s</source>
        <translation>about %1 min %2 s left</translation>
    </message>
    <message>
        <source>Kompresia odmietnuta</source>
        <translation>Encoding refused</translation>
    </message>
    <message>
        <source>Kompresia odmietnuta: %1</source>
        <translation>Encoding refused: %1</translation>
    </message>
    <message>
        <source>m_DGaussParam &gt; 25, -&gt; m_DGaussParam = 25</source>
        <translation>m_DGaussParam &gt; 25, -&gt; m_DGaussParam = 25</translation>
    </message>
    <message>
        <source>Limit pamate: %1 MB</source>
        <translation>Memory limit: %1 MB</translation>
    </message>
    <message>
        <source>Pocas kompresie alebo dekompresie sa neda nic nahrat.</source>
        <translation>Nothing can be loaded while an encoding or a decoding runs.</translation>
    </message>
    <message>
        <source>Pozor: drzany kod (%1) je pre obrazok %2 x %3, novy original ma %4 x %5.</source>
        <translation>Note: the held code (%1) is for a picture of %2 x %3; the new original has %4 x %5.</translation>
    </message>
    <message>
        <source>Pozor: drzany kod nepochadza z tohto originalu (kod: %1).</source>
        <translation>Note: the held code does not come from this original (code: %1).</translation>
    </message>
    <message>
        <source>Pozor: bloky nepokryju %1 stlpcov vpravo a %2 riadkov dole; dekoduju sa cierne.</source>
        <translation>Note: the blocks will not cover %1 columns at the right and %2 rows at the bottom; they decode black.</translation>
    </message>
    <message>
        <source>Cely obrazok pokryje &quot;%1&quot; = %2</source>
        <translation>&quot;%1&quot; = %2 covers the whole picture</translation>
    </message>
    <message>
        <source>(a &quot;%1&quot; = %2)</source>
        <translation>(with &quot;%1&quot; = %2)</translation>
    </message>
    <message>
        <source>Kompresia: karta Dekompresia nema metodu kompresie; zvolte kartu metody (%1).</source>
        <translation>Encode: the Decompression tab holds no encoding method; choose a method&apos;s tab (%1).</translation>
    </message>
    <message>
        <source>Prerusene uzivatelom.</source>
        <translation>Stopped by the user.</translation>
    </message>
    <message>
        <source>Nie je co ulozit: najprv zakodujte obrazok alebo nahrajte subor .fci.</source>
        <translation>There is no code to save: encode a picture or load an .fci file first.</translation>
    </message>
    <message>
        <source>Subor ulozeny: </source>
        <translation>File saved: </translation>
    </message>
    <message>
        <source>Pozor: kod je neuplny (kompresia bola prerusena): kodovanych je len %1 z %2 blokov.</source>
        <translation>Note: the code is incomplete (the encoding was stopped): only %1 of %2 blocks are coded.</translation>
    </message>
    <message>
        <source>Poznamka: pri mriezke %1 subor uklada polohy domen zaokruhlene nadol na nasobok %1; %2 z %3 blokov sa dekoduje s inou domenou, nez vybral koder.</source>
        <translation>Note: with lattice %1 the file stores domain positions rounded down to multiples of %1; %2 of %3 blocks decode with a domain the encoder did not choose.</translation>
    </message>
    <message>
        <source>Subor otvoreny: </source>
        <translation>File opened: </translation>
    </message>
    <message>
        <source>Pozor: bloky kodu nepokryvaju %1 stlpcov vpravo a %2 riadkov dole; dekoduju sa cierne.</source>
        <translation>Note: the code&apos;s blocks do not cover %1 columns at the right and %2 rows at the bottom; they decode black.</translation>
    </message>
    <message>
        <source>Zacinam dekompresovat.</source>
        <translation>Decoding starts.</translation>
    </message>
    <message>
        <source>Koniec dekompresie.</source>
        <translation>Decoding ended.</translation>
    </message>
    <message>
        <source>Zacinam vykreslovat.</source>
        <translation>Drawing starts.</translation>
    </message>
    <message>
        <source>Koniec vykreslovania.</source>
        <translation>Drawing ended.</translation>
    </message>
    <message>
        <source>Proti originalu %1: PSNR %2 dB, SSIM %3</source>
        <translation>Against the original %1: PSNR %2 dB, SSIM %3</translation>
    </message>
    <message>
        <source>mapa chyb: 0 (cierna) az %1 (zlta)</source>
        <translation>error map: 0 (black) to %1 (yellow)</translation>
    </message>
    <message>
        <source>Mapa chyb a PSNR potrebuju vysledok so zoomom 1 a original rovnakej velkosti.</source>
        <translation>The error map and the PSNR need a result at zoom 1 and an original of its size.</translation>
    </message>
    <message>
        <source>Vysledok (neuplny): kodovanych len %1 z %2 blokov, subor %3</source>
        <translation>Result (incomplete): only %1 of %2 blocks coded, file %3</translation>
    </message>
    <message>
        <source>Vysledok: %1 blokov, kodovanych %2, subor %3</source>
        <translation>Result: %1 blocks, %2 coded, file %3</translation>
    </message>
    <message>
        <source>nepokryte: %1 stlpcov, %2 riadkov</source>
        <translation>not covered: %1 columns, %2 rows</translation>
    </message>
    <message>
        <source>Dekompresia bezi...</source>
        <translation>Decoding...</translation>
    </message>
    <message>
        <source>Dekompresia sa zastavuje...</source>
        <translation>Decoding stops...</translation>
    </message>
    <message>
        <source>Dekompresia prerusena</source>
        <translation>Decoding stopped</translation>
    </message>
    <message>
        <source>Dekompresia prerusena uzivatelom.</source>
        <translation>Decoding stopped by the user.</translation>
    </message>
    <message>
        <source>Blok c. %1: (%2, %3), strana %4</source>
        <translation>Block no. %1: (%2, %3), side %4</translation>
    </message>
    <message>
        <source>, domena (%1, %2), izometria %3, s kod %4 (%5), o kod %6 (%7), kolazova chyba (MSE) </source>
        <translation>, domain (%1, %2), isometry %3, s code %4 (%5), o code %6 (%7), collage error (MSE) </translation>
    </message>
    <message>
        <source>N/A (original inej velkosti)</source>
        <translation>N/A (original of another size)</translation>
    </message>
    <message>
        <source>, rozdeleny (bez transformacie)</source>
        <translation>, split (no transformation)</translation>
    </message>
    <message>
        <source>konecne cislo nad %1</source>
        <translation>a finite number above %1</translation>
    </message>
    <message>
        <source>konecne cislo od %1</source>
        <translation>a finite number of at least %1</translation>
    </message>
    <message>
        <source>lubovolne cislo</source>
        <translation>any number</translation>
    </message>
    <message>
        <source>Rozsah: %1</source>
        <translation>Range: %1</translation>
    </message>
    <message>
        <source>Strana stvorcoveho rozsahoveho bloku (R) v bodoch; domenovy blok (D) ma dvojnasobnu stranu.</source>
        <translation>Side of a square range block (R) in pixels; a domain block (D) has twice its side.</translation>
    </message>
    <message>
        <source>Medzera medzi domenovymi blokmi: ich rozostup je 2 x strana + lattice - 1. 1 = bloky sa dotykaju, 0 = susedne bloky sa prekryvaju o jeden riadok a stlpec, vacsia = medzera.</source>
        <translation>Gap between domain blocks: their spacing is 2 x side + lattice - 1. 1 = the blocks touch, 0 = neighbours overlap by one row and column, more = a gap.</translation>
    </message>
    <message>
        <source>Polia oznacene RMSE su stredne kvadraticke chyby na bod (MSE), nie ich odmocniny.</source>
        <translation>Fields labelled RMSE are mean squared errors per pixel (MSE), not their square roots.</translation>
    </message>
    <message>
        <source>Kolko nahodnych domenovych blokov sa skusi pre kazdy rozsahovy blok; viac = lepsia zhoda, dlhsie kodovanie.</source>
        <translation>How many random domain blocks are tried for each range block; more = a better match, a longer encoding.</translation>
    </message>
    <message>
        <source>Hladanie domeny pre blok konci, ked chyba klesne pod tuto hodnotu.</source>
        <translation>A block&apos;s search for a domain ends when the error falls below this value.</translation>
    </message>
    <message>
        <source>Najmensia strana bloku ako exponent mocniny dvoch: 2 znamena strany 2^2 = 4 body.</source>
        <translation>The smallest block side as a power of two: 2 means sides of 2^2 = 4 pixels.</translation>
    </message>
    <message>
        <source>Najvacsia strana bloku ako exponent mocniny dvoch: 7 znamena strany 2^7 = 128 bodov. Strany obrazka by mali byt jej nasobkami, inak okraje ostanu nepokryte.</source>
        <translation>The largest block side as a power of two: 7 means sides of 2^7 = 128 pixels. The picture&apos;s sides should be multiples of it, or its edges stay uncovered.</translation>
    </message>
    <message>
        <source>Blok s chybou pod touto hodnotou sa koduje bez delenia na stvrtiny.</source>
        <translation>A block whose error is below this value is coded without splitting into quarters.</translation>
    </message>
    <message>
        <source>Nad touto chybou sa prehladavaju domeny vsetkych tried, nie len triedy bloku.</source>
        <translation>Above this error the domains of every class are searched, not only the block&apos;s class.</translation>
    </message>
    <message>
        <source>Ciel kodovania: najlepsia kvalita v danej velkosti suboru, najmensi subor s danym PSNR (8 iteracii), alebo lambda: chyba vymenena za jeden bit.</source>
        <translation>The encoding&apos;s target: the best quality within a file size, the smallest file of a PSNR (8 iterations), or lambda: the squared error traded for one bit.</translation>
    </message>
    <message>
        <source>Hodnota ciela zvoleneho vyssie.</source>
        <translation>The value of the target chosen above.</translation>
    </message>
    <message>
        <source>Kolko priechodov transformacii na ciernom obrazku (8 staci vacsine kodov).</source>
        <translation>How many passes of the transformations over a black picture (8 suit most codes).</translation>
    </message>
    <message>
        <source>Cele cislo: dekodovany obrazok ma strany zoom-krat vacsie (do 65535 bodov).</source>
        <translation>A whole number: the decoded picture&apos;s sides are zoom times larger (up to 65535 pixels).</translation>
    </message>
    <message>
        <source>Vyhladit dekodovany obrazok binomickym filtrom.</source>
        <translation>Smooth the decoded picture with a binomial filter.</translation>
    </message>
    <message>
        <source>Sirka binomickeho filtra v bodoch; viac ako 25 sa pouzije ako 25.</source>
        <translation>Width of the binomial filter in pixels; more than 25 is used as 25.</translation>
    </message>
    <message>
        <source>Najviac pamate, ktoru smie zabrat jedna akcia (nacitanie, kodovanie, dekodovanie), v MB.</source>
        <translation>The most memory one action (loading, encoding, decoding) may take, in MB.</translation>
    </message>
    <message>
        <source>Nahrat sivotonovy obrazok, ktory sa bude kodovat (Ctrl+O); obrazok aj subor .fci sa daju pretiahnut na okno obrazka.</source>
        <translation>Load the grayscale picture to encode (Ctrl+O); pictures and .fci files can also be dropped on a pane.</translation>
    </message>
    <message>
        <source>Zakodovat original metodou zobrazenej karty, na pozadi (Ctrl+E).</source>
        <translation>Encode the original with the method of the tab shown, in the background (Ctrl+E).</translation>
    </message>
    <message>
        <source>Ulozit drzany kod ako subor .fci (Ctrl+S).</source>
        <translation>Save the held code as an .fci file (Ctrl+S).</translation>
    </message>
    <message>
        <source>Zastavit kodovanie; ciastocny kod ostane na studium.</source>
        <translation>Stop the encoding; the partial code stays for study.</translation>
    </message>
    <message>
        <source>Nahrat kod zo suboru .fci; ukaze sa az po dekompresii.</source>
        <translation>Load a code from an .fci file; it shows once decoded.</translation>
    </message>
    <message>
        <source>Dekomprimovat drzany kod s parametrami karty Dekompresia (Ctrl+D).</source>
        <translation>Decode the held code with the parameters of the Decompression tab (Ctrl+D).</translation>
    </message>
    <message>
        <source>Ulozit dekomprimovany vysledok ako BMP.</source>
        <translation>Save the decoded result as BMP.</translation>
    </message>
    <message>
        <source>Zastavit dekompresiu po prebiehajucom priechode.</source>
        <translation>Stop the decoding after the current pass.</translation>
    </message>
    <message>
        <source> Original - BMP</source>
        <translation> Original - BMP</translation>
    </message>
    <message>
        <source> Vysledok - FCI (Fractal Compressed Image) </source>
        <translation> Result - FCI (Fractal Compressed Image) </translation>
    </message>
    <message>
        <source>Nahraj original - BMP</source>
        <translation>Load original - BMP</translation>
    </message>
    <message>
        <source>Kompresia</source>
        <translation>Encode</translation>
    </message>
    <message>
        <source>Uloz vysledok - FCI</source>
        <translation>Save result - FCI</translation>
    </message>
    <message>
        <source>Kompresia STOP</source>
        <translation>Encode STOP</translation>
    </message>
    <message>
        <source>Nahraj FCI</source>
        <translation>Load FCI</translation>
    </message>
    <message>
        <source>Dekompresia</source>
        <translation>Decompression</translation>
    </message>
    <message>
        <source>Uloz vysledok - BMP</source>
        <translation>Save result - BMP</translation>
    </message>
    <message>
        <source>Subsample</source>
        <translation>Subsample</translation>
    </message>
    <message>
        <source> Typ kompresie a parametre, parametre dekompresie</source>
        <translation> Encoding method and parameters, decoding parameters</translation>
    </message>
    <message>
        <source>Velkost R bloku (R=D/2)</source>
        <translation>Range block size (R=D/2)</translation>
    </message>
    <message>
        <source>Lattice (medzera medzi domenovymi blokmi)</source>
        <translation>Lattice (gap between domain blocks)</translation>
    </message>
    <message>
        <source>Pocet pokusov pre vyber domeny</source>
        <translation>Domain trials per block</translation>
    </message>
    <message>
        <source>Maximalna povolena RMSE</source>
        <translation>Largest allowed RMSE</translation>
    </message>
    <message>
        <source>Quadtree velkost R min</source>
        <translation>Quadtree R size min</translation>
    </message>
    <message>
        <source>Quadtree velkost R max</source>
        <translation>Quadtree R size max</translation>
    </message>
    <message>
        <source>Quadtree RMSE</source>
        <translation>Quadtree RMSE</translation>
    </message>
    <message>
        <source>Block RMSE</source>
        <translation>Block RMSE</translation>
    </message>
    <message>
        <source>Velkost suboru [bajty]</source>
        <translation>File size [bytes]</translation>
    </message>
    <message>
        <source>PSNR [dB]</source>
        <translation>PSNR [dB]</translation>
    </message>
    <message>
        <source>Lambda</source>
        <translation>Lambda</translation>
    </message>
    <message>
        <source>Ciel</source>
        <translation>Target</translation>
    </message>
    <message>
        <source>Hodnota ciela</source>
        <translation>Target value</translation>
    </message>
    <message>
        <source>Pocet iteracii (pri dekompresii)</source>
        <translation>Iterations (when decoding)</translation>
    </message>
    <message>
        <source>Zoom (pri dekompresii)</source>
        <translation>Zoom (when decoding)</translation>
    </message>
    <message>
        <source>Gaussian Blur vysledneho obrazu</source>
        <translation>Gaussian blur of the result</translation>
    </message>
    <message>
        <source>Rozsah Gaussian Blur [v pixeloch]</source>
        <translation>Gaussian blur width [pixels]</translation>
    </message>
    <message>
        <source>Limit pamate (MB)</source>
        <translation>Memory limit (MB)</translation>
    </message>
    <message>
        <source> Progres </source>
        <translation> Progress </translation>
    </message>
    <message>
        <source>Rozdelenie na bloky</source>
        <translation>Block partition</translation>
    </message>
    <message>
        <source>Hranice rozsahovych blokov nad vysledkom; klik na blok ukaze jeho zaznam</source>
        <translation>Range block borders over the result; a click on a block shows its record</translation>
    </message>
    <message>
        <source>Mapa chyb</source>
        <translation>Error map</translation>
    </message>
    <message>
        <source>Absolutna chyba kazdeho bodu vysledku proti originalu: cierna 0, zlta najvacsia (ako --error-map prikazoveho riadku)</source>
        <translation>Each pixel&apos;s absolute error of the result against the original: black 0, yellow the largest (as the command line&apos;s --error-map)</translation>
    </message>
    <message>
        <source>Blok</source>
        <translation>Block</translation>
    </message>
    <message>
        <source>Poloha</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Strana</source>
        <translation>Side</translation>
    </message>
    <message>
        <source>Kodovane bloky od najvacsej chyby vysledku (MSE proti originalu); klik vyberie blok</source>
        <translation>Coded blocks from the result&apos;s largest error (MSE against the original); a click selects a block</translation>
    </message>
    <message>
        <source>Dekompresia STOP</source>
        <translation>Decompression STOP</translation>
    </message>
    <message>
        <source>Blok c. %1: (%2, %3), %4 x %5 bodov</source>
        <translation>Block %1: (%2, %3), %4 x %5 pixels</translation>
    </message>
    <message>
        <source>, plochy: len stredna hodnota %1 (o kod %2)</source>
        <translation>, flat: its mean alone, %1 (o code %2)</translation>
    </message>
    <message>
        <source>Najmensia strana bloku ako exponent mocniny dvoch: 1 znamena bloky 2 x 2 bodov (a obdlzniky 2 x 4).</source>
        <translation>The smallest block side as an exponent of two: 1 means blocks of 2 x 2 pixels (and rectangles of 2 x 4).</translation>
    </message>
    <message>
        <source>Najvacsia strana bloku ako exponent mocniny dvoch; bloky na okraji obrazka sa orezu, pokryty je kazdy bod.</source>
        <translation>The largest block side as an exponent of two; blocks at the picture&apos;s border are cut, every pixel is covered.</translation>
    </message>
    <message>
        <source>Ciel kodovania suboru typu 4 (aritmeticky kodovany strom obdlznikov): najlepsia kvalita v danej velkosti suboru, najmensi subor s danym PSNR (8 iteracii), alebo lambda: chyba vymenena za jeden bit.</source>
        <translation>The target of the type 4 encoding (an arithmetic-coded tree of rectangles): the best quality within a file size, the smallest file of a PSNR (8 iterations), or lambda: the squared error traded for one bit.</translation>
    </message>
    <message>
        <source>Najmensia strana bloku (mocnina 2)</source>
        <translation>Smallest block side (power of 2)</translation>
    </message>
    <message>
        <source>Najvacsia strana bloku (mocnina 2)</source>
        <translation>Largest block side (power of 2)</translation>
    </message>
</context>
<context>
    <name>vortanex::TJpegPage</name>
    <message>
        <source>Strana Fraktalova kompresia neukazuje ziadny original: najprv ho tam nahrajte.</source>
        <translation>The Fractal compression page shows no original: load one there first.</translation>
    </message>
    <message>
        <source>Nahrat original (BMP) (Ctrl+O); obrazok sa da aj pretiahnut na okno.</source>
        <translation>Load the original (BMP) (Ctrl+O); a picture can also be dropped on its pane.</translation>
    </message>
    <message>
        <source>Zapisat original ako sivotonovy JPEG zvolenej kvality a ukazat ho tak, ako sa cita spat (Ctrl+S).</source>
        <translation>Write the original as a grayscale JPEG of the chosen quality and show it as it reads back (Ctrl+S).</translation>
    </message>
    <message>
        <source>Vziat original zo strany Fraktalova kompresia jednym klikom.</source>
        <translation>Take the original of the Fractal compression page in one click.</translation>
    </message>
    <message>
        <source>Kvalita JPEG: 1 najmensi subor, 100 najlepsi obraz.</source>
        <translation>JPEG quality: 1 the smallest file, 100 the best picture.</translation>
    </message>
    <message>
        <source>Rozsah: %1</source>
        <translation>Range: %1</translation>
    </message>
    <message>
        <source>Subor: </source>
        <translation>File: </translation>
    </message>
    <message>
        <source>Uplynulo :</source>
        <translation>Elapsed :</translation>
    </message>
    <message>
        <source>Nie je nahraty ziadny obrazok: najprv nahrajte original (BMP).</source>
        <translation>No picture is loaded: load an original (BMP) first.</translation>
    </message>
    <message>
        <source>Kvalita kompresie</source>
        <translation>Compression quality</translation>
    </message>
    <message>
        <source> Original - BMP</source>
        <translation> Original - BMP</translation>
    </message>
    <message>
        <source> Vysledok - JPEG</source>
        <translation> Result - JPEG</translation>
    </message>
    <message>
        <source>Nahraj original - BMP</source>
        <translation>Load original - BMP</translation>
    </message>
    <message>
        <source>Uloz ako JPEG</source>
        <translation>Save as JPEG</translation>
    </message>
    <message>
        <source> Parametre kompresie </source>
        <translation> Compression parameters </translation>
    </message>
    <message>
        <source>Original z F</source>
        <translation>Original from F</translation>
    </message>
</context>
<context>
    <name>vortanex::TParamReaders</name>
    <message>
        <source>&apos;%1&apos; nie je platne cele cislo pre &quot;%2&quot;</source>
        <translation>&apos;%1&apos; is not a valid integer for &quot;%2&quot;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; nie je platne cislo pre &quot;%2&quot;</source>
        <translation>&apos;%1&apos; is not a valid number for &quot;%2&quot;</translation>
    </message>
    <message>
        <source>&quot;%1&quot; %2 je mimo rozsahu %3..%4</source>
        <translation>&quot;%1&quot; %2 is outside the range %3..%4</translation>
    </message>
</context>
<context>
    <name>vortanex::TStudyPanel</name>
    <message>
        <source>Pripravujem studiu...</source>
        <translation>Preparing the study...</translation>
    </message>
    <message>
        <source>%1 (%2 z %3 riadkov</source>
        <translation>%1 (%2 of %3 rows</translation>
    </message>
    <message>
        <source>, este asi %1</source>
        <translation>, about %1 left</translation>
    </message>
    <message>
        <source>PSNR podla bitov na pixel</source>
        <translation>PSNR vs bits per pixel</translation>
    </message>
    <message>
        <source>SSIM podla bitov na pixel</source>
        <translation>SSIM vs bits per pixel</translation>
    </message>
    <message>
        <source>bity na pixel</source>
        <translation>bits per pixel</translation>
    </message>
    <message>
        <source>PSNR (dB; bezstratove kreslene na %1)</source>
        <translation>PSNR (dB; lossless drawn at %1)</translation>
    </message>
    <message>
        <source> Studia: priecinok obrazkov proti kodekom </source>
        <translation> Study: a folder of pictures against the codecs </translation>
    </message>
    <message>
        <source>Vybrat...</source>
        <translation>Choose...</translation>
    </message>
    <message>
        <source>Priecinok s obrazkami</source>
        <translation>Folder of pictures</translation>
    </message>
    <message>
        <source>Vystupny priecinok</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>(ziadna)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <source>klasicky (kubicky polynom)</source>
        <translation>classic (cubic polynomial)</translation>
    </message>
    <message>
        <source>po castiach monotonny (PCHIP)</source>
        <translation>piecewise monotone (PCHIP)</translation>
    </message>
    <message>
        <source>Metoda</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>Meneny parameter</source>
        <translation>Varied parameter</translation>
    </message>
    <message>
        <source>Hodnoty (oddelene ciarkou)</source>
        <translation>Values (comma separated)</translation>
    </message>
    <message>
        <source>Kodeky (NAZOV=hodnoty, oddelene medzerou)</source>
        <translation>Codecs (NAME=values, blank separated)</translation>
    </message>
    <message>
        <source>Referencia</source>
        <translation>Reference</translation>
    </message>
    <message>
        <source>Bjontegaardov priebeh</source>
        <translation>Bjontegaard fit</translation>
    </message>
    <message>
        <source>Spustit studiu</source>
        <translation>Run the study</translation>
    </message>
    <message>
        <source>Zastavit</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Obrazok</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>Kodek</source>
        <translation>Codec</translation>
    </message>
    <message>
        <source>Poznamka</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Krivky obrazka</source>
        <translation>Curves of</translation>
    </message>
    <message>
        <source>Vyberte priecinok s obrazkami.</source>
        <translation>Choose the folder of pictures.</translation>
    </message>
    <message>
        <source>Vyberte vystupny priecinok studie.</source>
        <translation>Choose the study&apos;s output folder.</translation>
    </message>
    <message>
        <source>Zacinam...</source>
        <translation>Starting...</translation>
    </message>
    <message>
        <source>Zastavujem...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>Studia zlyhala</source>
        <translation>The study failed</translation>
    </message>
    <message>
        <source>Preskoceny obrazok %1: %2</source>
        <translation>Picture skipped %1: %2</translation>
    </message>
    <message>
        <source>Riadok %1, %2 %3 zlyhal: %4</source>
        <translation>Row %1, %2 %3 failed: %4</translation>
    </message>
    <message>
        <source>Zastavene: %1 riadkov (%2 vypocitanych, %3 z predosleho behu)</source>
        <translation>Stopped: %1 rows (%2 computed, %3 from an earlier run)</translation>
    </message>
    <message>
        <source>Hotovo: %1 riadkov (%2 vypocitanych, %3 z predosleho behu)</source>
        <translation>Done: %1 rows (%2 computed, %3 from an earlier run)</translation>
    </message>
    <message>
        <source>Studia ulozena v priecinku %1</source>
        <translation>Study saved in the folder %1</translation>
    </message>
    <message>
        <source>priemer</source>
        <translation>mean</translation>
    </message>
    <message>
        <source>malo bodov: referencia ma %1 s bitmi a konecnym PSNR, treba %2</source>
        <translation>not enough points: the reference has %1 with a rate and a finite PSNR, %2 are needed</translation>
    </message>
    <message>
        <source>malo bodov: krivka ma %1 s bitmi a konecnym PSNR, treba %2</source>
        <translation>not enough points: the curve has %1 with a rate and a finite PSNR, %2 are needed</translation>
    </message>
    <message>
        <source>malo bodov: dva body referencie maju rovnaky pocet bitov</source>
        <translation>not enough points: two points of the reference share one rate</translation>
    </message>
    <message>
        <source>malo bodov: dva body referencie maju rovnake PSNR</source>
        <translation>not enough points: two points of the reference share one PSNR</translation>
    </message>
    <message>
        <source>malo bodov: dva body krivky maju rovnaky pocet bitov</source>
        <translation>not enough points: two points of the curve share one rate</translation>
    </message>
    <message>
        <source>malo bodov: dva body krivky maju rovnake PSNR</source>
        <translation>not enough points: two points of the curve share one PSNR</translation>
    </message>
    <message>
        <source>malo bodov: krivky nemaju spolocny rozsah bitov</source>
        <translation>not enough points: the curves share no range of rate</translation>
    </message>
    <message>
        <source>malo bodov: krivky nemaju spolocny rozsah PSNR</source>
        <translation>not enough points: the curves share no range of PSNR</translation>
    </message>
    <message>
        <source>malo bodov na vsetkych obrazkoch</source>
        <translation>not enough points on any picture</translation>
    </message>
    <message>
        <source>priemer %1 z %2 obrazkov s dostatkom bodov</source>
        <translation>mean of the %1 of %2 pictures with enough points</translation>
    </message>
    <message>
        <source>priemer %1 (BD-rate) a %2 (BD-PSNR) z %3 obrazkov s dostatkom bodov</source>
        <translation>mean of the %1 (BD-rate) and %2 (BD-PSNR) of %3 pictures with enough points</translation>
    </message>
    <message>
        <source>Kodeky a ich nastavenia: NAZOV=hodnoty oddelene ciarkou, kodeky oddelene medzerou (napr. jp2=8,16,32 webp=30,60,90).
jpeg, jpeg-opt: kvalita 1 .. 100; jp2: kompresny pomer, aspon 1 (1 = bezstratovo); webp: kvalita 0 .. 100; jxl: kvalita 4.05 .. 100 (100 = bezstratovo).</source>
        <translation>Codecs and their settings: NAME=values separated by commas, codecs separated by blanks (e.g. jp2=8,16,32 webp=30,60,90).
jpeg, jpeg-opt: quality 1 .. 100; jp2: compression ratio, at least 1 (1 = lossless); webp: quality 0 .. 100; jxl: quality 4.05 .. 100 (100 = lossless).</translation>
    </message>
    <message>
        <source>Priecinok, ktoreho obrazky sa studuju (v poradi ich mien); obrazky, ktore sa nedaju precitat, sa preskocia a log povie preco.</source>
        <translation>The folder whose pictures are studied (in the order of their names); pictures that cannot be read are skipped and the log says why.</translation>
    </message>
    <message>
        <source>Priecinok pre rows.csv, summary.csv, study.json a grafy; studia v nom pokracuje od riadkov, ktore uz ma.</source>
        <translation>The folder of rows.csv, summary.csv, study.json and the charts; a study there goes on from the rows it already holds.</translation>
    </message>
    <message>
        <source>Fraktalna metoda studie, alebo ziadna; jej ostatne parametre su tie z jej karty na strane Fraktalova kompresia.</source>
        <translation>The study's fractal method, or none; its other parameters are those on its tab of the Fractal compression page.</translation>
    </message>
    <message>
        <source>Parameter metody, ktory sa meni; ostatne ostavaju.</source>
        <translation>The method's parameter that varies; the others stay.</translation>
    </message>
    <message>
        <source>Hodnoty meneneho parametra oddelene ciarkou; kazda da jeden riadok na obrazok.</source>
        <translation>Values of the varied parameter, separated by commas; each gives one row per picture.</translation>
    </message>
    <message>
        <source>Krivka, s ktorou sa porovnavaju ostatne: kodek alebo metoda studie.</source>
        <translation>The curve the others are compared with: a codec or the study's method.</translation>
    </message>
    <message>
        <source>Prelozenie krivky pre Bjontegaardove delty: klasicky kubicky polynom, alebo po castiach monotonna kubicka krivka (PCHIP).</source>
        <translation>The curve fit of the Bjontegaard deltas: the classic cubic polynomial, or the monotone piecewise cubic (PCHIP).</translation>
    </message>
    <message>
        <source>Spustit studiu na pozadi; riadky, ktore vystupny priecinok uz ma, sa nepocitaju znova.</source>
        <translation>Run the study in the background; rows the output folder already holds are not computed again.</translation>
    </message>
    <message>
        <source>Zastavit studiu; hotove riadky ostanu a dalsi beh pokracuje od nich.</source>
        <translation>Stop the study; the rows done stay and the next run goes on from them.</translation>
    </message>
    <message>
        <source>Krivky jedneho obrazka, alebo ich priemer cez vsetky obrazky.</source>
        <translation>The curves of one picture, or their mean over all pictures.</translation>
    </message>
</context>
<context>
    <name>vortanex::TUpdateFormThread</name>
    <message>
        <source>Zacinam kompresovat.</source>
        <translation>Encoding starts.</translation>
    </message>
    <message>
        <source>Koniec kompresie.</source>
        <translation>Encoding ended.</translation>
    </message>
    <message>
        <source>Uplynulo %1 ms.</source>
        <translation>Elapsed %1 ms.</translation>
    </message>
</context>
<context>
    <name>vortanex::TZoomGroup</name>
    <message>
        <source>Zoom: prisposobene</source>
        <translation>Zoom: fitted</translation>
    </message>
    <message>
        <source>Zoom: %1 %</source>
        <translation>Zoom: %1 %</translation>
    </message>
    <message>
        <source>Prisposobit</source>
        <translation>Fit</translation>
    </message>
    <message>
        <source>Cely obrazok v okne (Ctrl+0)</source>
        <translation>The whole picture in its pane (Ctrl+0)</translation>
    </message>
    <message>
        <source>Zvacsit (Ctrl++, Ctrl + koliesko)</source>
        <translation>Zoom in (Ctrl++, Ctrl + wheel)</translation>
    </message>
    <message>
        <source>Zmensit (Ctrl+-, Ctrl + koliesko)</source>
        <translation>Zoom out (Ctrl+-, Ctrl + wheel)</translation>
    </message>
    <message>
        <source>Jeden bod obrazka na jeden bod obrazovky</source>
        <translation>One picture pixel per screen pixel</translation>
    </message>
</context>
<context>
    <name>vortanex::TfrmMain</name>
    <message>
        <source>Fraktalova kompresia</source>
        <translation>Fractal compression</translation>
    </message>
    <message>
        <source>JPEG Kompresia</source>
        <translation>JPEG compression</translation>
    </message>
    <message>
        <source>Porovnanie kvality obrazu</source>
        <translation>Picture quality comparison</translation>
    </message>
    <message>
        <source>Analyza</source>
        <translation>Analysis</translation>
    </message>
    <message>
        <source>&amp;Jazyk</source>
        <translation>&amp;Language</translation>
    </message>
</context>
</TS>
