package tpctest.bridge;

import com.trv.print.zephra.PDLComposer;

import com.trv.print.zephra.pagedata.DirectPrintDoc;
import com.trv.print.zephra.pagedata.DirectPrintDocSet;
import com.trv.print.zephra.pagedata.FileImageData;
import com.trv.print.zephra.pagedata.PageSet;
import com.trv.print.zephra.pagedata.PrintedPage;
import com.trv.print.zephra.printoptionattribute.JobName;
import com.trv.print.zephra.printoptionattribute.MediaInfo;
import com.trv.print.zephra.printoptionattribute.PrintOptionAttributeSet;

import java.awt.image.BufferedImage;
import javax.imageio.ImageIO;

import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.function.Function;
import java.util.function.Supplier;

import tpctest.Jobs;
import tpctest.RecordingMonitor;
import tpctest.RecordingOutputStream;

/** Jobs run through the registered natives; each answers a summary that the test checks. */
public final class JobScenarios {
    private static final PDLComposer composer = new PDLComposer();

    private JobScenarios() {
    }

    static String run(Object options, Object documents, RecordingOutputStream out, RecordingMonitor monitor) {
        int result = composer.generatePDLData(options, documents, out, monitor);
        return "result=" + result + " status=" + monitor.text() + " calls=" + out.callList();
    }

    static String pageJob(RecordingMonitor monitor) {
        return run(Jobs.options(6), Jobs.pages("/nonexistent/a.png"), new RecordingOutputStream(), monitor);
    }

    public static String invalidDocuments() {
        return run(Jobs.options(1), "not a document set", new RecordingOutputStream(), new RecordingMonitor());
    }

    public static String nullDocuments() {
        return run(Jobs.options(1), null, new RecordingOutputStream(), new RecordingMonitor());
    }

    public static String pageJob() {
        return pageJob(new RecordingMonitor());
    }

    public static String directJob() {
        return run(Jobs.options(6), Jobs.directDocs("/nonexistent/a.pdf"), new RecordingOutputStream(),
                   new RecordingMonitor());
    }

    public static String cancelBeforeJob() {
        composer.cancelJob();
        return pageJob();
    }

    /** The option list cancels the job while the reader walks it. */
    public static String cancelWhileReading() {
        PrintOptionAttributeSet options = Jobs.options(6);
        options.datas = new ArrayList<Object>(options.datas) {
            @Override
            public Object get(int index) {
                composer.cancelJob();
                return super.get(index);
            }
        };
        return run(options, Jobs.pages("/nonexistent/a.png"), new RecordingOutputStream(), new RecordingMonitor());
    }

    /** A monitor that cancels the job twice when it hears that the job started. */
    static RecordingMonitor cancellingMonitor() {
        RecordingMonitor monitor = new RecordingMonitor();
        monitor.onNotify = (type, value) -> {
            if (type == 0) {
                composer.cancelJob();
                composer.cancelJob();
            }
        };
        return monitor;
    }

    public static String cancelDuringJob() {
        return pageJob(cancellingMonitor());
    }

    public static String cancelAfterJob() {
        String first = pageJob();
        composer.cancelJob();
        return first + " | " + pageJob();
    }

    /** A second job started from inside the first one's status call. */
    public static String nestedJob() {
        String[] inner = new String[1];
        RecordingMonitor monitor = new RecordingMonitor();
        monitor.onNotify = (type, value) -> {
            if (type == 0 && inner[0] == null) {
                inner[0] = pageJob();
            }
        };
        String outer = pageJob(monitor);
        return outer + " | " + inner[0];
    }

    /**
     * Runs firstJob on another thread and, while it waits inside its job-started status, runs
     * meanwhile on this thread. Answers "first | meanwhile".
     */
    static String whileAJobWaits(Function<RecordingMonitor, String> firstJob, Supplier<String> meanwhile)
        throws InterruptedException {
        CountDownLatch started = new CountDownLatch(1);
        CountDownLatch release = new CountDownLatch(1);
        String[] first = new String[1];
        RecordingMonitor monitor = new RecordingMonitor();
        monitor.onNotify = (type, value) -> {
            if (type == 0) {
                started.countDown();
                try {
                    release.await();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
        };
        Thread job = new Thread(() -> first[0] = firstJob.apply(monitor));
        job.start();
        started.await();
        String second = meanwhile.get();
        release.countDown();
        job.join();
        return first[0] + " | " + second;
    }

    /** A second job on another thread while the first one waits inside its status call. */
    public static String concurrentJob() throws InterruptedException {
        return whileAJobWaits(JobScenarios::pageJob, JobScenarios::pageJob);
    }

    public static String throwingMonitor() {
        RecordingMonitor monitor = new RecordingMonitor();
        monitor.throwOnType = 0;
        return pageJob(monitor);
    }

    /** A direct-print job of one small real file, which a composer prints to its end. */
    static String directPrintJob(RecordingMonitor monitor) {
        File file = null;
        try {
            file = File.createTempFile("tpc-bridge-job", ".pdf");
            Files.write(file.toPath(), "%PDF-1.4 bridge job\n".getBytes(StandardCharsets.US_ASCII));
            return run(Jobs.options(3), Jobs.directDocs(file.getPath()), new RecordingOutputStream(), monitor);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        } finally {
            if (file != null) {
                file.delete();
            }
        }
    }

    public static String printedJob() {
        return directPrintJob(new RecordingMonitor());
    }

    /** The cancel arrives while a composer is about to run. */
    public static String cancelDuringPrintedJob() {
        return directPrintJob(cancellingMonitor());
    }

    /** The monitor throws at the job-started status of a job that otherwise succeeds. */
    public static String throwingMonitorOnPrintedJob() {
        RecordingMonitor monitor = new RecordingMonitor();
        monitor.throwOnType = 0;
        return directPrintJob(monitor);
    }

    /**
     * A printed job waits inside its job-started status while a second job is refused; a cancel
     * made after that must still reach the first job.
     */
    public static String refusedJobLeavesTheRunningOneRegistered() throws InterruptedException {
        return whileAJobWaits(JobScenarios::directPrintJob, () -> {
            String second = pageJob();
            composer.cancelJob();
            return second;
        });
    }

    /** A PDF job on A6 plain paper. */
    static PrintOptionAttributeSet pdfOptions() {
        return Jobs.options(7).add(new MediaInfo(70, 1, 1240, 1748, 50, 50, 50, 50));
    }

    /** A small PNG file that the PDF composer can print. */
    static String smallPicture() {
        try {
            File file = File.createTempFile("tpc-bridge-bad", ".png");
            file.deleteOnExit();
            BufferedImage image = new BufferedImage(40, 30, BufferedImage.TYPE_INT_RGB);
            ImageIO.write(image, "png", file);
            return file.getPath();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    static PageSet realSizePage(String path, int widthMm, int heightMm) {
        FileImageData image = new FileImageData(path);
        image.setRealSize(widthMm, heightMm);
        return new PageSet().add(new PrintedPage().add(image));
    }

    /**
     * Jobs that must fail, one summary per line: nothing to print (an empty set, a page set sent
     * to direct print, a direct-print set sent to PDF), documents of another kind, texts holding
     * U+0000, and a real size of 2^31-1 mm alone and with a cancel.
     */
    public static String badJobs() {
        String picture = smallPicture();
        StringBuilder out = new StringBuilder();
        out.append("empty page set: ").append(run(pdfOptions(), new PageSet(), new RecordingOutputStream(),
                                                  new RecordingMonitor())).append('\n');
        out.append("page set to direct print: ").append(run(Jobs.options(3), Jobs.pages(picture),
                                                            new RecordingOutputStream(), new RecordingMonitor()))
            .append('\n');
        out.append("direct-print set to PDF: ").append(run(pdfOptions(), Jobs.directDocs(picture),
                                                           new RecordingOutputStream(), new RecordingMonitor()))
            .append('\n');
        out.append("documents of another kind: ").append(run(pdfOptions(), new PrintedPage(),
                                                             new RecordingOutputStream(), new RecordingMonitor()))
            .append('\n');
        out.append("path with U+0000: ").append(run(pdfOptions(), Jobs.pages(picture + "\u0000.pdf"),
                                                    new RecordingOutputStream(), new RecordingMonitor()))
            .append('\n');
        DirectPrintDocSet docs = new DirectPrintDocSet();
        docs.add(new DirectPrintDoc(picture + "\u0000.pdf", DirectPrintDoc.PDF, 1, 1));
        out.append("direct-print path with U+0000: ").append(run(Jobs.options(3), docs, new RecordingOutputStream(),
                                                                 new RecordingMonitor())).append('\n');
        out.append("job name with U+0000: ").append(run(pdfOptions().add(new JobName("a\u0000b")),
                                                        Jobs.pages(picture), new RecordingOutputStream(),
                                                        new RecordingMonitor())).append('\n');
        out.append("huge real size: ").append(run(pdfOptions(), realSizePage(picture, Integer.MAX_VALUE,
                                                                             Integer.MAX_VALUE),
                                                  new RecordingOutputStream(), new RecordingMonitor()))
            .append('\n');
        out.append("huge real size, cancelled: ").append(run(pdfOptions(), realSizePage(picture, Integer.MAX_VALUE,
                                                                                        Integer.MAX_VALUE),
                                                             new RecordingOutputStream(), cancellingMonitor()))
            .append('\n');
        out.append("good job: ").append(run(pdfOptions(), Jobs.pages(picture), new RecordingOutputStream(),
                                            new RecordingMonitor()).replaceAll("\\(3,\\d+\\) ", "")
                                            .replaceAll("write:\\d+,", "write,"));
        return out.toString();
    }

    public static int frameCountWithoutLayout() {
        return composer.getFrameCnt();
    }
}
