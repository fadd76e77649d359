package com.trv.print.zephra.tool;

import com.trv.print.zephra.PDLComposer;
import com.trv.print.zephra.PrintingStatusMonitor;
import com.trv.print.zephra.io.FileOutputStreamKTW;
import com.trv.print.zephra.pagedata.DirectPrintDoc;
import com.trv.print.zephra.pagedata.DirectPrintDocSet;
import com.trv.print.zephra.pagedata.FileImageData;
import com.trv.print.zephra.pagedata.PageSet;
import com.trv.print.zephra.pagedata.PrintedPage;
import com.trv.print.zephra.printoptionattribute.Chromaticity;
import com.trv.print.zephra.printoptionattribute.Collate;
import com.trv.print.zephra.printoptionattribute.Copies;
import com.trv.print.zephra.printoptionattribute.Duplex;
import com.trv.print.zephra.printoptionattribute.FAXTypeInfo;
import com.trv.print.zephra.printoptionattribute.JobName;
import com.trv.print.zephra.printoptionattribute.MediaInfo;
import com.trv.print.zephra.printoptionattribute.NUP;
import com.trv.print.zephra.printoptionattribute.Orientation;
import com.trv.print.zephra.printoptionattribute.PCL6TypeInfo;
import com.trv.print.zephra.printoptionattribute.PDLType;
import com.trv.print.zephra.printoptionattribute.PrintOptionAttributeSet;
import com.trv.print.zephra.printoptionattribute.QVXTypeInfo;
import com.trv.print.zephra.printoptionattribute.Resolution;
import com.trv.print.zephra.printoptionattribute.TempFolder;

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/** Command-line host: prints image or document files with options into an output file. */
public final class PrintFiles {
    private static final String USAGE =
        "usage: PrintFiles --out FILE [--pdl pcl6|qvx|direct|pcl3gui|fax|pdf|pwg]\n"
        + "                  [--paper a4|a3|a5|a6|b5|letter|legal|executive|folio] [--media-type N]\n"
        + "                  [--copies N] [--collate 1|2|3] [--duplex 0|1|2|3] [--mono]\n"
        + "                  [--landscape] [--resolution DPI] [--nup N] [--temp DIR]\n"
        + "                  [--job-name NAME] [--compression N] [--cts FILE] [--qvx-version N]\n"
        + "                  [--fax-folder DIR] [--fax-prefix TEXT] [--fax-fine]\n"
        + "                  [--pages FIRST-LAST (direct print, default 1-1)] FILE...\n";

    private static final String[] STATUS_NAMES = {
        "job started", "begin job", "begin page", "progress", "end page", "end job", "cancelled",
        "error"};

    private PrintFiles() {
    }

    private static final class Paper {
        final int id;
        final int width;
        final int height;

        Paper(int id, int width, int height) {
            this.id = id;
            this.width = width;
            this.height = height;
        }
    }

    /** Paper sizes in 1/300 inch. */
    private static Paper paper(String name) {
        switch (name.toLowerCase(Locale.ROOT)) {
            case "letter": return new Paper(1, 2550, 3300);
            case "legal": return new Paper(5, 2550, 4200);
            case "executive": return new Paper(7, 2175, 3150);
            case "a3": return new Paper(8, 3507, 4960);
            case "a4": return new Paper(9, 2480, 3507);
            case "a5": return new Paper(11, 1748, 2480);
            case "b5": return new Paper(13, 2150, 3035);
            case "folio": return new Paper(14, 2550, 3900);
            case "a6": return new Paper(70, 1240, 1748);
            default: throw new IllegalArgumentException("unknown paper: " + name);
        }
    }

    private static int language(String name) {
        switch (name.toLowerCase(Locale.ROOT)) {
            case "pcl6": case "pclxl": return 1;
            case "qvx": return 2;
            case "direct": return 3;
            case "pcl3gui": return 4;
            case "fax": return 5;
            case "pwg": return 6;
            case "pdf": return 7;
            default: return Integer.parseInt(name);
        }
    }

    private static int directType(String path) {
        String p = path.toLowerCase(Locale.ROOT);
        if (p.endsWith(".pdf")) {
            return DirectPrintDoc.PDF;
        }
        if (p.endsWith(".tif") || p.endsWith(".tiff")) {
            return DirectPrintDoc.TIFF;
        }
        if (p.endsWith(".jpg") || p.endsWith(".jpeg")) {
            return DirectPrintDoc.JPEG;
        }
        if (p.endsWith(".bmp")) {
            return DirectPrintDoc.BMP;
        }
        if (p.endsWith(".png")) {
            return DirectPrintDoc.PNG;
        }
        throw new IllegalArgumentException("no direct-print type for " + path);
    }

    /** Prints every status as it arrives and remembers whether anything beyond "job started" came. */
    private static final class ConsoleMonitor extends PrintingStatusMonitor {
        int notifications;
        boolean onlyJobStarted = true;

        @Override
        public void Notify(int type, int value) {
            notifications++;
            if (type != JOB_STARTED) {
                onlyJobStarted = false;
            }
            String name = type >= 0 && type < STATUS_NAMES.length ? STATUS_NAMES[type] : "status";
            System.out.println("status: " + name + " (" + type + ", " + value + ")");
        }
    }

    public static void main(String[] args) {
        try {
            System.exit(run(args));
        } catch (IllegalArgumentException e) {
            System.err.println("PrintFiles: " + e.getMessage());
            System.err.print(USAGE);
            System.exit(64);
        }
    }

    private static String value(String[] args, int i) {
        if (i + 1 >= args.length) {
            throw new IllegalArgumentException("missing value for " + args[i]);
        }
        return args[i + 1];
    }

    static int run(String[] args) {
        String out = null;
        int pdl = 1;
        Paper paper = paper("a4");
        int mediaType = 0;
        int copies = 1;
        Integer collate = null;
        Integer duplex = null;
        boolean mono = false;
        boolean landscape = false;
        int resolution = 600;
        Integer nup = null;
        String temp = System.getProperty("java.io.tmpdir");
        String jobName = null;
        int compression = 1;
        String cts = "";
        int qvxVersion = 1;
        String faxFolder = null;
        String faxPrefix = "fax";
        boolean faxFine = false;
        int firstPage = 1;
        int lastPage = 1;
        List<String> files = new ArrayList<>();

        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (!a.startsWith("--")) {
                files.add(a);
                continue;
            }
            switch (a) {
                case "--out": out = value(args, i++); break;
                case "--pdl": pdl = language(value(args, i++)); break;
                case "--paper": paper = paper(value(args, i++)); break;
                case "--media-type": mediaType = Integer.parseInt(value(args, i++)); break;
                case "--copies": copies = Integer.parseInt(value(args, i++)); break;
                case "--collate": collate = Integer.parseInt(value(args, i++)); break;
                case "--duplex": duplex = Integer.parseInt(value(args, i++)); break;
                case "--mono": mono = true; break;
                case "--landscape": landscape = true; break;
                case "--resolution": resolution = Integer.parseInt(value(args, i++)); break;
                case "--nup": nup = Integer.parseInt(value(args, i++)); break;
                case "--temp": temp = value(args, i++); break;
                case "--job-name": jobName = value(args, i++); break;
                case "--compression": compression = Integer.parseInt(value(args, i++)); break;
                case "--cts": cts = value(args, i++); break;
                case "--qvx-version": qvxVersion = Integer.parseInt(value(args, i++)); break;
                case "--fax-folder": faxFolder = value(args, i++); break;
                case "--fax-prefix": faxPrefix = value(args, i++); break;
                case "--fax-fine": faxFine = true; break;
                case "--pages": {
                    String[] range = value(args, i++).split("-", 2);
                    firstPage = Integer.parseInt(range[0]);
                    lastPage = range.length > 1 ? Integer.parseInt(range[1]) : firstPage;
                    break;
                }
                default: throw new IllegalArgumentException("unknown option " + a);
            }
        }
        if (out == null || files.isEmpty()) {
            throw new IllegalArgumentException("an output file and at least one input file are needed");
        }

        PrintOptionAttributeSet options = new PrintOptionAttributeSet();
        options.add(new Chromaticity(mono ? 0 : 1));
        options.add(new Copies(copies));
        options.add(new MediaInfo(paper.id, mediaType, paper.width, paper.height, 50, 50, 50, 50));
        options.add(new Orientation(landscape ? 2 : 1));
        options.add(new Resolution(resolution, resolution));
        options.add(new TempFolder(temp, "tpc"));
        if (collate != null) {
            options.add(new Collate(collate));
        }
        if (duplex != null) {
            options.add(new Duplex(duplex));
        }
        if (nup != null) {
            options.add(new NUP(nup, 0, false));
        }
        if (jobName != null) {
            options.add(new JobName(jobName));
        }
        switch (pdl) {
            case 1: options.add(new PDLType(1, new PCL6TypeInfo(compression))); break;
            case 2: options.add(new PDLType(2, new QVXTypeInfo(cts, qvxVersion, compression, 1))); break;
            case 5: {
                String folder = faxFolder != null ? faxFolder : new File(out).getAbsoluteFile().getParent();
                options.add(new PDLType(5, new FAXTypeInfo(folder, faxPrefix, faxFine ? 1 : 2)));
                break;
            }
            default: options.add(new PDLType(pdl, null)); break;
        }

        Object documents;
        if (pdl == 3) {
            DirectPrintDocSet set = new DirectPrintDocSet();
            for (String f : files) {
                set.add(new DirectPrintDoc(new File(f).getAbsolutePath(), directType(f), firstPage, lastPage));
            }
            documents = set;
        } else {
            PageSet set = new PageSet();
            for (String f : files) {
                set.add(new PrintedPage().add(new FileImageData(new File(f).getAbsolutePath())));
            }
            documents = set;
        }

        PDLComposer.load();
        PDLComposer composer = new PDLComposer();
        FileOutputStreamKTW stream = new FileOutputStreamKTW(out);
        ConsoleMonitor monitor = new ConsoleMonitor();
        int result = composer.generatePDLData(options, documents, stream, monitor);
        try {
            stream.close();
        } catch (java.io.UncheckedIOException e) {
            // Already failed the job when the library closed the stream.
        }
        if (stream.failed()) {
            System.out.println("output file " + out + " is incomplete");
            result = 0;
        }
        System.out.println("result: " + result + ", " + stream.bytesWritten() + " bytes written to " + out);
        if (result != 1 && monitor.onlyJobStarted && monitor.notifications > 0) {
            System.out.println("no composer for printer language " + pdl + " in this library");
        }
        return result == 1 ? 0 : 2;
    }
}
