// Prints the next COUNT start times (seconds since 1970), after FROM, of a
// CronJob's schedule and time zone under robfig/cron v3, the parser of
// Kubernetes' CronJob controller, which reads them as "TZ=ZONE SCHEDULE".
//
//	cron_times SCHEDULE ZONE FROM COUNT    (ZONE "" for none)
package main

import (
	"fmt"
	"os"
	"strconv"
	"time"

	"github.com/robfig/cron"
)

func main() {
	if len(os.Args) != 5 {
		fmt.Fprintln(os.Stderr, "usage: cron_times SCHEDULE ZONE FROM COUNT")
		os.Exit(2)
	}
	line := os.Args[1]
	if os.Args[2] != "" {
		line = "TZ=" + os.Args[2] + " " + line
	}
	schedule, err := cron.ParseStandard(line)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	from, err := strconv.ParseInt(os.Args[3], 10, 64)
	count, err2 := strconv.Atoi(os.Args[4])
	if err != nil || err2 != nil {
		fmt.Fprintln(os.Stderr, "FROM and COUNT are numbers")
		os.Exit(2)
	}
	t := time.Unix(from, 0)
	for i := 0; i < count; i++ {
		t = schedule.Next(t)
		if t.IsZero() {
			break
		}
		fmt.Println(t.Unix())
	}
}
