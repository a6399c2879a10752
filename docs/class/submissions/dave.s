loop: Call ReadNumber
      Jump loop
